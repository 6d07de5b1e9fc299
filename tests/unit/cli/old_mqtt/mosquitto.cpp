// A libmosquitto.so.1 from before MQTT 5 (1.5): it makes clients and connects, but has none of
// the calls that set the protocol or hear a PUBACK's reason.

namespace {
int client;
}

extern "C" {

int mosquitto_lib_init(void) {
    return 0;
}
void* mosquitto_new(const char* id, bool clean, void* obj) {
    (void)id;
    (void)clean;
    (void)obj;
    return &client;
}
void mosquitto_destroy(void* m) {
    (void)m;
}
int mosquitto_connect_async(void* m, const char* host, int port, int keepalive) {
    (void)m;
    (void)host;
    (void)port;
    (void)keepalive;
    return 0;
}
int mosquitto_loop(void* m, int timeout, int maxPackets) {
    (void)m;
    (void)timeout;
    (void)maxPackets;
    return 0;
}
const char* mosquitto_strerror(int code) {
    (void)code;
    return "old library";
}
}
