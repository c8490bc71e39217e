#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/context.hpp"

namespace {

using nb::shell::parse_invocation;

TEST(Bridge, DecodesInvocationsAndRefusesMalformedOrUnkeyedMessages) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    auto ok = parse_invocation(
        R"({"key":"0123456789abcdef0123456789abcdef","id":7,"cmd":"save_settings","args":{"key":"k","confirmed":true}})",
        key);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id, 7u);
    EXPECT_EQ(ok->command, "save_settings");
    EXPECT_EQ(ok->args["key"], "k");
    EXPECT_TRUE(
        parse_invocation(
            R"({"key":"0123456789abcdef0123456789abcdef","id":1,"cmd":"load_settings"})", key)
            ->args.is_object());

    for (const char* bad :
         {"", "[]", "not json", R"({"key":"0123456789abcdef0123456789abcdef","cmd":"x"})",
          R"({"key":"0123456789abcdef0123456789abcdef","id":-1,"cmd":"x"})",
          R"({"key":"0123456789abcdef0123456789abcdef","id":1,"cmd":5})",
          R"({"key":"0123456789abcdef0123456789abcdef","id":"1","cmd":"x"})",
          R"({"id":1,"cmd":"load_settings"})", R"({"key":"","id":1,"cmd":"load_settings"})",
          R"({"key":"0123456789abcdef0123456789abcdeF","id":1,"cmd":"load_settings"})",
          R"({"key":["0123456789abcdef0123456789abcdef"],"id":1,"cmd":"load_settings"})"})
        EXPECT_FALSE(parse_invocation(bad, key)) << bad;
    EXPECT_FALSE(parse_invocation(R"({"key":"","id":1,"cmd":"load_settings"})", ""))
        << "an empty key is no key";
}

TEST(Bridge, AnswersAndEventsAreSafeJavaScriptLiterals) {
    nlohmann::ordered_json record;
    record["message"] = "API Key 已保存。</script>\u2028";
    record["masked_key"] = nullptr;
    const std::string ok = nb::shell::answer_script(3, record);
    EXPECT_EQ(ok.find("</script>\u2028"), std::string::npos);
    EXPECT_NE(ok.find("_answer(3,true,{\"message\":"), std::string::npos);
    EXPECT_NE(ok.find("\"masked_key\":null"), std::string::npos);

    const std::string failed = nb::shell::answer_script(
        4, nb::Result<nlohmann::ordered_json>(nb::fail("请等待\"当前\"操作完成。")));
    EXPECT_NE(failed.find("_answer(4,false,\"\\u8bf7\\u7b49\\u5f85\\\"\\u5f53\\u524d\\\""),
              std::string::npos)
        << failed;

    nlohmann::ordered_json payload;
    payload["product"] = "Codex";
    payload["phase"] = "下载中";
    payload["percent"] = 42;
    const std::string event = nb::shell::event_script("install-progress", payload);
    EXPECT_NE(event.find("_emit(\"install-progress\",{\"product\":\"Codex\",\"phase\":"),
              std::string::npos);
    EXPECT_NE(event.find("\"percent\":42})"), std::string::npos);
}

TEST(Bridge, ScriptOffersOnlyInvokeAndListenAndSignsItsMessages) {
    const std::string script = nb::shell::make_bridge_script("0123456789abcdef");
    EXPECT_NE(script.find("messageHandlers.nb"), std::string::npos);
    EXPECT_NE(script.find("value: Object.freeze({ invoke, listen, _answer: answer, _emit: emit })"),
              std::string::npos);
    EXPECT_NE(script.find(R"(const key = "0123456789abcdef";)"), std::string::npos);
    EXPECT_NE(script.find("JSON.stringify({ key, id, cmd: String(command),"), std::string::npos);
}

std::vector<unsigned char> deflate_text(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<unsigned char> out(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), 9);
    out.resize(size);
    return out;
}

TEST(Context, UnpacksThePageAndRefusesADamagedOne) {
    const std::string html = "<!doctype html><title>Nimbara AI Assistant</title>";
    const std::string css = "body{margin:0}";
    auto packed_html = deflate_text(html);
    auto packed_css = deflate_text(css);
    const nb::shell::EmbeddedAsset assets[] = {
        {"/index.html", packed_html.data(), packed_html.size(), html.size()},
        {"/app.css", packed_css.data(), packed_css.size(), css.size()},
    };
    auto context = nb::shell::build_context(assets, 2);
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->assets.at("/index.html").bytes, html);
    EXPECT_EQ(context->assets.at("/index.html").mime_type, "text/html");
    EXPECT_EQ(context->assets.at("/app.css").mime_type, "text/css");
    EXPECT_EQ(context->window.title, "NB Agent");
    EXPECT_EQ(context->window.label, "main");
    EXPECT_EQ((std::pair{context->window.width, context->window.height}), (std::pair{520, 480}));
    EXPECT_EQ((std::pair{context->window.min_width, context->window.min_height}),
              (std::pair{440, 470}));
    EXPECT_NE(context->content_security_policy.find("script-src 'self'"), std::string::npos);

    const nb::shell::EmbeddedAsset damaged[] = {
        {"/index.html", packed_html.data(), packed_html.size() - 3, html.size()}};
    EXPECT_FALSE(nb::shell::build_context(damaged, 1));
    const nb::shell::EmbeddedAsset no_index[] = {
        {"/app.css", packed_css.data(), packed_css.size(), css.size()}};
    EXPECT_FALSE(nb::shell::build_context(no_index, 1));
}

}  // namespace
