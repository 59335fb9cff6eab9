// A loadable library that is not a plug-in: it exports a function, but no entry point.
extern "C" __attribute__((visibility("default"))) int vastrelNotAPlugin() { return 42; }
