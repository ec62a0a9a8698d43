// A stand-in for the K8062 library that records its calls (read back through
// FakeK8062Calls); built once complete and once without SetData.
#include <mutex>
#include <string>

namespace {
std::mutex g_mutex;
std::string g_calls;
int g_setDataCount = 0;
int g_lastCount = -1;
int g_lastChannel = -1;
int g_lastValue = -1;
int g_values[513];
bool g_valuesSet[513];
} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void StartDevice() { std::lock_guard l(g_mutex); g_calls += "start;"; }
FAKE_EXPORT void StopDevice() { std::lock_guard l(g_mutex); g_calls += "stop;"; }
FAKE_EXPORT void SetChannelCount(int n) {
    std::lock_guard l(g_mutex);
    g_calls += "count " + std::to_string(n) + ";";
    g_lastCount = n;
}
#ifndef K8062_FAKE_WITHOUT_SETDATA
FAKE_EXPORT void SetData(int channel, int value) {
    std::lock_guard l(g_mutex);
    ++g_setDataCount;
    g_lastChannel = channel;
    g_lastValue = value;
    if (channel >= 0 && channel < 513) {
        g_values[channel] = value;
        g_valuesSet[channel] = true;
    }
}
#endif

struct FakeK8062State {
    const char* calls;
    int setDataCount, lastCount, lastChannel, lastValue;
};

FAKE_EXPORT FakeK8062State FakeK8062Calls() {
    std::lock_guard l(g_mutex);
    static std::string copy;
    copy = g_calls;
    return {copy.c_str(), g_setDataCount, g_lastCount, g_lastChannel, g_lastValue};
}

// The last value given for a channel, -1 when none.
FAKE_EXPORT int FakeK8062Value(int channel) {
    std::lock_guard l(g_mutex);
    return channel >= 0 && channel < 513 && g_valuesSet[channel] ? g_values[channel] : -1;
}
