/* A library for the loader test: one entry point with a known answer. */
int HxTest_Answer(void) { return 42; }
