// Only the first two entries of the library: the third required one is missing.
extern "C" __attribute__((visibility("default"))) int HXIPC_Startup(int, int) { return 1; }
extern "C" __attribute__((visibility("default"))) int HXIPC_Cleanup() { return 1; }
