#include "app/pending_commands.hpp"

namespace nb::app {

// These commands are answered honestly as not available until their modules are wired in.
namespace {
constexpr const char* not_ready = "此功能尚未就绪，请更新 NB 后重试。";
}

Result<ActionResult> launch_blocking(AppHandle&, keys::KeyStore&) {
    return fail(not_ready);
}
Answer load_usage(keys::KeyStore&) {
    return fail(not_ready);
}
Answer check_update(AppHandle&) {
    return fail(not_ready);
}
Answer install_update(AppHandle&) {
    return fail(not_ready);
}

}  // namespace nb::app
