#include "app/dispatcher.hpp"

#include "app/command_bodies.hpp"
#include "app/command_support.hpp"
#include "app/launch.hpp"
#include "app/settings_commands.hpp"

namespace nb::app {

namespace {

std::string missing_command(const std::string& name) {
    return "command " + name + " not found";
}

std::string bad_argument(const std::string& command, const std::string& arg,
                         const std::string& why) {
    return "invalid args `" + arg + "` for command `" + command + "`: " + why;
}

template <class T>
Answer as_answer(Result<T> result) {
    if (!result) return fail(result.error());
    return to_json(*result);
}

}  // namespace

void dispatch(CommandContext& context, const std::string& name, const nlohmann::json& args,
              Responder respond) {
    if (!args.is_object()) {
        respond(fail(bad_argument(name, "args", "expected an object")));
        return;
    }
    AppHandle& app = context.app;
    keys::KeyStore& store = context.keys;
    optional_models::Cache& policies = context.policies;

    if (name == "load_settings") {
        respond(as_answer(load_settings(store, policies)));
    } else if (name == "save_settings") {
        const auto key = args.find("key");
        if (key == args.end() || !key->is_string()) {
            respond(fail(bad_argument(name, "key", "expected a string")));
            return;
        }
        const auto confirmed = args.find("confirmed");
        if (confirmed == args.end() || !confirmed->is_boolean()) {
            respond(fail(bad_argument(name, "confirmed", "expected a boolean")));
            return;
        }
        spawn_blocking(
            [&app, &store, &policies, key = key->get<std::string>(), ok = confirmed->get<bool>()] {
                return as_answer(save_blocking(app, store, key, ok, policies));
            },
            "设置过程意外结束，请重试。", std::move(respond));
    } else if (name == "launch_codex") {
        spawn_blocking(
            [&app, &store, &platform = context.platform, &policies] {
                return as_answer(launch_blocking(app, store, platform, policies));
            },
            "启动过程意外结束，请重试。",
            [&app, respond = std::move(respond)](Answer answer) {
                respond(answer);
                (void)finish_launch(std::move(answer), [&app] { exit_after_launch(app); });
            });
    } else if (name == "load_usage") {
        spawn_blocking([&store] { return load_usage(store); }, "用量读取意外结束。",
                       std::move(respond));
    } else if (name == "check_update") {
        spawn_blocking([&app] { return check_update(app); }, "更新检查意外结束。",
                       std::move(respond));
    } else if (name == "install_update") {
        spawn_blocking([&app] { return install_update(app); }, "更新过程意外结束，请重试。",
                       std::move(respond));
    } else {
        respond(fail(missing_command(name)));
    }
}

}  // namespace nb::app
