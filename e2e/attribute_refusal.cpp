// A test aid, never part of Kestrane: loaded with LD_PRELOAD into the program under test, it
// reports every extended attribute set as set while setting none, as a file system that drops
// what it is given without a word would. Whatever a rewrite then keeps must be told by reading
// the new file back.

#include <sys/types.h>

#include <cstddef>

extern "C" int fsetxattr(int, const char*, const void*, std::size_t, int) { return 0; }
extern "C" int setxattr(const char*, const char*, const void*, std::size_t, int) { return 0; }
extern "C" int lsetxattr(const char*, const char*, const void*, std::size_t, int) { return 0; }
