AREAS\UTIL Utilities and archivers
AREAS\GAMES\ Games for DOS
AREAS\DOCS Documents and text files
AREAS\UPLOADS New uploads, not listed yet
