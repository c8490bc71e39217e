#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/macos/cf_ref.hpp"
#include "net/pac_runs.hpp"
#include "net/proxy.hpp"

namespace nb::net {
namespace {

std::optional<std::string> text_of(const void* value) {
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
    const auto string = static_cast<CFStringRef>(value);
    std::string out(static_cast<std::size_t>(CFStringGetMaximumSizeForEncoding(
                        CFStringGetLength(string), kCFStringEncodingUTF8)) +
                        1,
                    '\0');
    if (!CFStringGetCString(string, out.data(), static_cast<CFIndex>(out.size()),
                            kCFStringEncodingUTF8))
        return std::nullopt;
    out.resize(out.find('\0'));
    return out;
}

CfRef<CFURLRef> url_of(const std::string& text) {
    return CfRef<CFURLRef>(
        CFURLCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                             static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, nullptr));
}

// One proxy dictionary as the portable offer; a PAC entry or an unknown kind is none.
std::optional<ProxyOffer> offer_of(CFDictionaryRef proxy) {
    const void* type = CFDictionaryGetValue(proxy, kCFProxyTypeKey);
    if (type == nullptr) return std::nullopt;
    ProxyOffer offer;
    if (CFEqual(type, kCFProxyTypeNone)) return offer;
    if (CFEqual(type, kCFProxyTypeHTTP)) {
        offer.kind = ProxyKind::http;
    } else if (CFEqual(type, kCFProxyTypeHTTPS)) {
        // The proxy for https URLs, which macOS speaks to in plain HTTP and tunnels through.
        offer.kind = ProxyKind::http;
    } else if (CFEqual(type, kCFProxyTypeSOCKS)) {
        // CFNetwork speaks SOCKS5 unless told otherwise. The host name goes to the proxy to
        // resolve, as a proxy set for the whole system (often the only way out) expects.
        offer.kind = ProxyKind::socks5;
    } else {
        return std::nullopt;
    }
    offer.host = text_of(CFDictionaryGetValue(proxy, kCFProxyHostNameKey)).value_or("");
    const void* port = CFDictionaryGetValue(proxy, kCFProxyPortNumberKey);
    std::int64_t number = 0;
    if (port != nullptr && CFGetTypeID(port) == CFNumberGetTypeID() &&
        CFNumberGetValue(static_cast<CFNumberRef>(port), kCFNumberSInt64Type, &number))
        offer.port = static_cast<long>(number);
    offer.user = text_of(CFDictionaryGetValue(proxy, kCFProxyUsernameKey)).value_or("");
    offer.password = text_of(CFDictionaryGetValue(proxy, kCFProxyPasswordKey)).value_or("");
    return offer;
}

struct PacResult {
    bool done = false;
    CfRef<CFArrayRef> proxies;
};

void on_pac_result(void* client, CFArrayRef proxies, CFErrorRef) {
    auto& result = *static_cast<PacResult*>(client);
    result.done = true;
    if (proxies != nullptr) *result.proxies.out() = static_cast<CFArrayRef>(CFRetain(proxies));
    CFRunLoopStop(CFRunLoopGetCurrent());
}

// CFNetwork's PAC sources are not documented as safe side by side on several threads. The lock
// is held only while a source is added to its thread's run loop, while the run loop handles
// what is ready (the answer being handed over) and while the source is taken off again; the
// download and the wait for it hold nothing, so requests on other threads run their PAC files
// meanwhile. This is how Chromium's resolver shares CFNetwork between its threads.
std::mutex pac_mutex;

// Holds pac_mutex whenever the run loop handles anything: from before it fires its version-0
// sources, and from its waking (which comes before it handles the port-based source, timer or
// block that woke it), until it sleeps or returns. Which kind of source CFNetwork's PAC source
// is, is not documented, so both are covered. A pass that is already locked is not locked again
// (pac_mutex is not recursive): after waking, the run loop goes on to its next pass's sources
// without sleeping between.
struct PacSourceGuard {
    std::unique_lock<std::mutex> lock{pac_mutex, std::defer_lock};
};

void on_run_loop_activity(CFRunLoopObserverRef, CFRunLoopActivity activity, void* info) {
    auto& guard = *static_cast<PacSourceGuard*>(info);
    if (activity == kCFRunLoopBeforeSources || activity == kCFRunLoopAfterWaiting) {
        if (!guard.lock.owns_lock()) guard.lock.lock();
    } else if (guard.lock.owns_lock()) {
        guard.lock.unlock();
    }
}

// The text of a PAC file's URL, which names it in the memo of failed runs.
std::string pac_url_text(CFURLRef url) {
    return text_of(CFURLGetString(url)).value_or("");
}

// Runs a PAC entry (a file's URL or the script itself) for the target on this thread's run
// loop, in a mode of its own so that nothing else scheduled on the thread runs meanwhile. A URL
// whose run failed a moment ago is not run again (see pac_failure_memory): the request goes on
// without its answer, as after the failed run itself.
CfRef<CFArrayRef> run_pac(CFDictionaryRef entry, CFURLRef target) {
    PacResult result;
    CFStreamClientContext context{0, &result, nullptr, nullptr, nullptr};
    CfRef<CFRunLoopSourceRef> source;
    std::string memo_key;
    const void* type = CFDictionaryGetValue(entry, kCFProxyTypeKey);
    if (CFEqual(type, kCFProxyTypeAutoConfigurationURL)) {
        const void* pac = CFDictionaryGetValue(entry, kCFProxyAutoConfigurationURLKey);
        if (pac == nullptr || CFGetTypeID(pac) != CFURLGetTypeID()) return {};
        memo_key = pac_url_text(static_cast<CFURLRef>(pac));
        if (pac_failures().failed_recently(memo_key, PacClock::now())) return {};
        *source.out() = CFNetworkExecuteProxyAutoConfigurationURL(static_cast<CFURLRef>(pac),
                                                                  target, on_pac_result, &context);
    } else {
        const void* script = CFDictionaryGetValue(entry, kCFProxyAutoConfigurationJavaScriptKey);
        if (script == nullptr || CFGetTypeID(script) != CFStringGetTypeID()) return {};
        *source.out() = CFNetworkExecuteProxyAutoConfigurationScript(
            static_cast<CFStringRef>(script), target, on_pac_result, &context);
    }
    if (source.get() == nullptr) return {};

    const CFStringRef mode = CFSTR("nb.net.proxy-auto-configuration");
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    PacSourceGuard guard;
    CFRunLoopObserverContext observing{0, &guard, nullptr, nullptr, nullptr};
    const CfRef<CFRunLoopObserverRef> observer(CFRunLoopObserverCreate(
        kCFAllocatorDefault,
        kCFRunLoopBeforeSources | kCFRunLoopAfterWaiting | kCFRunLoopBeforeWaiting | kCFRunLoopExit,
        true, 0, on_run_loop_activity, &observing));
    if (observer.get() == nullptr) {
        CFRunLoopSourceInvalidate(source.get());
        return {};
    }
    CFRunLoopAddObserver(loop, observer.get(), mode);
    {
        const std::lock_guard lock(pac_mutex);
        CFRunLoopAddSource(loop, source.get(), mode);
    }
    const auto deadline = PacClock::now() + pac_time_limit;
    // A mode left with nothing to run ends the wait too, rather than turning on for nothing.
    wait_for_pac_answer(
        deadline, [] { return PacClock::now(); },
        [&](std::chrono::duration<double> left) {
            return CFRunLoopRunInMode(mode, left.count(), false) == kCFRunLoopRunFinished ||
                   result.done;
        });
    const bool answered = result.done;
    {
        const std::lock_guard lock(pac_mutex);
        CFRunLoopRemoveSource(loop, source.get(), mode);
        if (!answered) CFRunLoopSourceInvalidate(source.get());
    }
    CFRunLoopRemoveObserver(loop, observer.get(), mode);
    if (!memo_key.empty())
        pac_failures().record(memo_key, answered && result.proxies.get() != nullptr,
                              PacClock::now());
    return std::move(result.proxies);
}

bool is_pac(const void* type) {
    return type != nullptr && (CFEqual(type, kCFProxyTypeAutoConfigurationURL) ||
                               CFEqual(type, kCFProxyTypeAutoConfigurationJavaScript));
}

// Appends the offers of one list of proxy dictionaries, running its PAC entries (whose own
// answers never hold another PAC entry).
void add_offers(CFArrayRef list, CFURLRef target, std::vector<ProxyOffer>& offers) {
    for (CFIndex i = 0, count = CFArrayGetCount(list); i < count; ++i) {
        const void* item = CFArrayGetValueAtIndex(list, i);
        if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID()) continue;
        const auto proxy = static_cast<CFDictionaryRef>(item);
        if (!is_pac(CFDictionaryGetValue(proxy, kCFProxyTypeKey))) {
            if (auto offer = offer_of(proxy)) offers.push_back(std::move(*offer));
        } else if (const auto answer = run_pac(proxy, target); answer.get() != nullptr) {
            add_offers(answer.get(), target, offers);
        }
    }
}

bool names_pac(CFArrayRef list) {
    for (CFIndex i = 0, count = CFArrayGetCount(list); i < count; ++i) {
        const void* item = CFArrayGetValueAtIndex(list, i);
        if (item != nullptr && CFGetTypeID(item) == CFDictionaryGetTypeID() &&
            is_pac(CFDictionaryGetValue(static_cast<CFDictionaryRef>(item), kCFProxyTypeKey)))
            return true;
    }
    return false;
}

bool discovery_on(CFDictionaryRef settings) {
    const void* value = CFDictionaryGetValue(settings, kCFNetworkProxiesProxyAutoDiscoveryEnable);
    std::int64_t on = 0;
    return value != nullptr && CFGetTypeID(value) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &on) && on != 0;
}

// The PAC entry of automatic discovery by name (WPAD's well-known address).
CfRef<CFDictionaryRef> discovery_entry() {
    const CfRef<CFURLRef> wpad = url_of("http://wpad/wpad.dat");
    if (wpad.get() == nullptr) return {};
    const void* keys[] = {kCFProxyTypeKey, kCFProxyAutoConfigurationURLKey};
    const void* values[] = {kCFProxyTypeAutoConfigurationURL, wpad.get()};
    return CfRef<CFDictionaryRef>(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 2,
                                                     &kCFTypeDictionaryKeyCallBacks,
                                                     &kCFTypeDictionaryValueCallBacks));
}

}  // namespace

// CFNetwork reads the settings of System Settings › Network (SystemConfiguration's store) and
// orders the proxies for a URL with its exceptions applied; a PAC entry is run here. With
// automatic discovery on and no PAC file named, discovery's well-known PAC URL comes first.
std::vector<ProxyOffer> system_proxies(const std::string& url) {
    std::vector<ProxyOffer> offers;
    const CfRef<CFDictionaryRef> settings(CFNetworkCopySystemProxySettings());
    const CfRef<CFURLRef> target = url_of(url);
    if (settings.get() == nullptr || target.get() == nullptr) return offers;
    const CfRef<CFArrayRef> proxies(CFNetworkCopyProxiesForURL(target.get(), settings.get()));
    if (proxies.get() == nullptr) return offers;
    if (discovery_on(settings.get()) && !names_pac(proxies.get())) {
        if (const auto entry = discovery_entry(); entry.get() != nullptr) {
            if (const auto answer = run_pac(entry.get(), target.get()); answer.get() != nullptr)
                add_offers(answer.get(), target.get(), offers);
        }
    }
    add_offers(proxies.get(), target.get(), offers);
    return offers;
}

}  // namespace nb::net
