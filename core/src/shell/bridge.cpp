#include "shell/bridge.hpp"

namespace nb::shell {

namespace {

constexpr std::string_view bridge_template = R"JS((() => {
  "use strict";
  if (window.__NB__) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.nb;
  const key = __KEY__;
  const pending = new Map();
  const listeners = new Map();
  let nextInvocation = 1;
  let nextListener = 1;

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      if (!channel) {
        reject("the command bridge is not available");
        return;
      }
      const id = nextInvocation++;
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(JSON.stringify({ key, id, cmd: String(command),
                                             args: args === undefined ? {} : args }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  function listen(event, handler) {
    const name = String(event);
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    const unlisten = () => {
      const forName = listeners.get(name);
      if (forName) forName.delete(id);
    };
    return Promise.resolve(unlisten);
  }

  function answer(id, ok, value) {
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (ok) entry.resolve(value); else entry.reject(value);
  }

  function emit(event, payload) {
    const forName = listeners.get(event);
    if (!forName) return;
    for (const handler of Array.from(forName.values())) {
      try { handler(payload); } catch (error) { console.error(error); }
    }
  }

  Object.defineProperty(window, "__NB__", {
    value: Object.freeze({ invoke, listen, _answer: answer, _emit: emit }),
    writable: false,
    configurable: false,
  });
})();
)JS";

std::string to_js(const nlohmann::ordered_json& value) {
    // ASCII-only JSON is also a valid JavaScript literal, whatever the text holds.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string make_bridge_script(std::string_view key) {
    constexpr std::string_view placeholder = "__KEY__";
    const auto at = bridge_template.find(placeholder);
    return std::string(bridge_template.substr(0, at)) + to_js(std::string(key)) +
           std::string(bridge_template.substr(at + placeholder.size()));
}

Result<Invocation> parse_invocation(std::string_view message, std::string_view key) {
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return fail("malformed bridge message");
    const auto sent_key = parsed.find("key");
    const bool keyed = !key.empty() && sent_key != parsed.end() && sent_key->is_string() &&
                       sent_key->get_ref<const std::string&>() == key;
    if (!keyed) return fail("malformed bridge message");
    const auto id = parsed.find("id");
    const auto cmd = parsed.find("cmd");
    if (id == parsed.end() || !id->is_number_unsigned() || cmd == parsed.end() || !cmd->is_string())
        return fail("malformed bridge message");
    Invocation invocation;
    invocation.id = id->get<std::uint64_t>();
    invocation.command = cmd->get<std::string>();
    const auto args = parsed.find("args");
    invocation.args = args == parsed.end() ? nlohmann::json::object() : *args;
    return invocation;
}

std::string answer_script(std::uint64_t id, const Result<nlohmann::ordered_json>& answer) {
    const std::string value = answer ? to_js(*answer) : to_js(answer.error());
    return "window.__NB__&&window.__NB__._answer(" + std::to_string(id) + "," +
           (answer ? "true" : "false") + "," + value + ");";
}

std::string event_script(std::string_view event, const nlohmann::ordered_json& payload) {
    return "window.__NB__&&window.__NB__._emit(" + to_js(std::string(event)) + "," +
           to_js(payload) + ");";
}

}  // namespace nb::shell
