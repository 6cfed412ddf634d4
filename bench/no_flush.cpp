// A measuring aid for bench/board_timing.py, never part of Kestrane: loaded with LD_PRELOAD, it
// turns fsync and fdatasync into calls that succeed at once, so that a run timed with it, set
// beside a normal run, shows what flushing the lists to disk costs. Kestrane itself always
// flushes; this only takes the flush away underneath it, on the benchmark's own boards.

/// Returns 0 without flushing anything.
extern "C" int fsync(int) { return 0; }

/// Returns 0 without flushing anything.
extern "C" int fdatasync(int) { return 0; }
