// A bridge library from another release: it names a protocol the program
// does not speak, and has nothing else.
extern "C" __attribute__((visibility("default"))) const char* zelkor_bridge_protocol() { return "zelkor-bridge/0"; }
