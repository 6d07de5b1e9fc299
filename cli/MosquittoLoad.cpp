// libmosquitto loaded on first use: linked directly it brings libssl and libcrypto into every
// start of velta, about 2 ms of loading and relocation, though only watch --publish and serve
// ever call it. Each function the link uses is defined here and forwards to the library's own.
// A function that the link starts to use needs its line below (the build says so: undefined
// reference). Without the library every call fails as the library itself fails: no client, an
// error code, a text that says why.

#include <dlfcn.h>
#include <mosquitto.h>

#include <cerrno>

namespace {

constexpr char kLibrary[] = "libmosquitto.so.1";
constexpr char kMissing[] = "the MQTT library libmosquitto.so.1 (1.6 or later) cannot be loaded";

void* Load() {
    void* const handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    // A library older than MQTT 5's calls (1.6) would leave them undone without a word: no
    // protocol version set, no acknowledgement ever heard. It counts as missing.
    if (handle && !dlsym(handle, "mosquitto_publish_v5_callback_set")) {
        dlclose(handle);
        return nullptr;
    }
    return handle;
}

void* Library() {
    static void* const handle = Load();
    return handle;
}

template <typename Fn>
Fn Symbol(const char* name) {
    void* const lib = Library();
    return lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
}

}  // namespace

// RET NAME PARAMS forwarding ARGS; FAIL is what the call gives when the library is not there.
#define VELTA_FORWARD(RET, NAME, PARAMS, ARGS, FAIL)             \
    extern "C" RET NAME PARAMS {                                 \
        static const auto real = Symbol<decltype(&NAME)>(#NAME); \
        if (!real) {                                             \
            FAIL;                                                \
        }                                                        \
        return real ARGS;                                        \
    }

using Mosq = struct mosquitto;

VELTA_FORWARD(int, mosquitto_lib_init, (void), (), return MOSQ_ERR_NOT_SUPPORTED)
VELTA_FORWARD(Mosq*, mosquitto_new, (const char* id, bool clean, void* obj), (id, clean, obj),
              errno = ELIBACC;
              return nullptr)
VELTA_FORWARD(void, mosquitto_destroy, (Mosq * m), (m), return )
VELTA_FORWARD(int, mosquitto_int_option, (Mosq * m, enum mosq_opt_t option, int value),
              (m, option, value), return MOSQ_ERR_NOT_SUPPORTED)
VELTA_FORWARD(void, mosquitto_connect_callback_set, (Mosq * m, void (*f)(Mosq*, void*, int)),
              (m, f), return )
VELTA_FORWARD(void, mosquitto_disconnect_callback_set, (Mosq * m, void (*f)(Mosq*, void*, int)),
              (m, f), return )
VELTA_FORWARD(void, mosquitto_publish_v5_callback_set,
              (Mosq * m, void (*f)(Mosq*, void*, int, int, const mosquitto_property*)), (m, f),
              return )
VELTA_FORWARD(void, mosquitto_log_callback_set,
              (Mosq * m, void (*f)(Mosq*, void*, int, const char*)), (m, f), return )
VELTA_FORWARD(int, mosquitto_username_pw_set, (Mosq * m, const char* user, const char* password),
              (m, user, password), return MOSQ_ERR_NOT_SUPPORTED)
VELTA_FORWARD(int, mosquitto_will_set,
              (Mosq * m, const char* topic, int length, const void* payload, int qos, bool retain),
              (m, topic, length, payload, qos, retain), return MOSQ_ERR_NOT_SUPPORTED)
VELTA_FORWARD(int, mosquitto_tls_set,
              (Mosq * m, const char* caFile, const char* caPath, const char* certFile,
               const char* keyFile, int (*passwordCallback)(char*, int, int, void*)),
              (m, caFile, caPath, certFile, keyFile, passwordCallback),
              return MOSQ_ERR_NOT_SUPPORTED)
VELTA_FORWARD(int, mosquitto_tls_opts_set,
              (Mosq * m, int certReqs, const char* tlsVersion, const char* ciphers),
              (m, certReqs, tlsVersion, ciphers), return MOSQ_ERR_NOT_SUPPORTED)
VELTA_FORWARD(int, mosquitto_connect_async, (Mosq * m, const char* host, int port, int keepalive),
              (m, host, port, keepalive), return MOSQ_ERR_NOT_SUPPORTED)
VELTA_FORWARD(int, mosquitto_publish,
              (Mosq * m, int* mid, const char* topic, int length, const void* payload, int qos,
               bool retain),
              (m, mid, topic, length, payload, qos, retain), return MOSQ_ERR_NOT_SUPPORTED)
VELTA_FORWARD(int, mosquitto_loop, (Mosq * m, int timeout, int maxPackets),
              (m, timeout, maxPackets), return MOSQ_ERR_NOT_SUPPORTED)
VELTA_FORWARD(int, mosquitto_disconnect, (Mosq * m), (m), return MOSQ_ERR_NOT_SUPPORTED)
VELTA_FORWARD(bool, mosquitto_want_write, (Mosq * m), (m), return false)
VELTA_FORWARD(const char*, mosquitto_strerror, (int code), (code), return kMissing)
VELTA_FORWARD(const char*, mosquitto_connack_string, (int code), (code), return kMissing)
VELTA_FORWARD(const char*, mosquitto_reason_string, (int code), (code), return kMissing)
