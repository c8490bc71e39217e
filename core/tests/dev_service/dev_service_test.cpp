#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "net/http.hpp"
#include "optional_models/policy.hpp"
#include "service/dev_routes.hpp"
#include "support/https_service.hpp"
#include "support/temp_dir.hpp"
#include "usage/usage.hpp"

namespace nb::dev_service {
namespace {

// The development service's routes on a free port, as the run command starts them.
class DevService : public ::testing::Test {
  protected:
    void SetUp() override {
        net::global_init();
        test::write_file(data / "updates" / "linux-x86_64.json", R"({"version":"9.9.9"})");
        ASSERT_TRUE(server.is_valid());
        ASSERT_TRUE(add_routes(server, data.path(), images));
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        server.stop();
        if (thread.joinable()) thread.join();
    }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port) + path;
    }
    net::NetResult<net::Response> get(const std::string& path) {
        net::Request request;
        request.url = url(path);
        return net::fetch(request, 1 << 20);
    }

    test::TempDir data;
    ImageSource images;
    httplib::SSLServer server{(test::dev_keys_dir() / "server.pem").c_str(),
                              (test::dev_keys_dir() / "server.key").c_str()};
    int port = 0;
    std::thread thread;
};

TEST_F(DevService, TheMeterGetsNumbersAndThePolicyIsAccepted) {
    auto meter = usage::fetch("sk-dev-0123456789", url("/v1"));
    ASSERT_TRUE(meter) << meter.error();
    EXPECT_EQ(*meter, (usage::Usage{12.5, 62.5, 6.42, "5 小时限额"}));

    auto policy = optional_models::fetch("sk-dev-0123456789", url("/nimbara/client-config"));
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->default_model, "gpt-5.1-codex");
}

TEST_F(DevService, ServesDataFilesAndAnEmptyFeedWithoutThem) {
    auto feed = get("/updates/linux-x86_64.json");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->status, 200);
    EXPECT_EQ(feed->body, R"({"version":"9.9.9"})");

    auto none = get("/updates/darwin-x86_64.json");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 204);

    auto climb = get("/updates/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd");
    ASSERT_TRUE(climb);
    EXPECT_NE(climb->status, 200);

    auto image = get("/codex-app-prod/Codex-latest-x64.dmg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 404);
}

// The same service with an image folder, paced as the run command serves it.
class DevServiceWithImages : public DevService {
  protected:
    DevServiceWithImages() {
        images = {image_dir.path(), 64 * 1024 * 1024};
        test::write_file(image_dir / "codex-app-prod/Codex-latest-x64.dmg", image);
        test::write_file(image_dir / "secret.txt", "not an image");
    }
    test::TempDir image_dir;
    const std::string image = std::string(300 * 1024, 'i') + "end";
};

TEST_F(DevServiceWithImages, ServesImagesWholeByTheirPathAndNothingElseFromTheirFolder) {
    auto served = get("/codex-app-prod/Codex-latest-x64.dmg");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, image);

    for (const char* path : {"/codex-app-prod/missing.dmg", "/secret.txt",
                             "/codex-app-prod/%2e%2e/%2e%2e/%2e%2e/etc/passwd.dmg"}) {
        auto refused = get(path);
        ASSERT_TRUE(refused) << path;
        EXPECT_NE(refused->status, 200) << path;
    }
}

TEST_F(DevService, AsksForAKey) {
    auto response = get("/v1/usage");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 401);

    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path((test::dev_keys_dir() / "ca.pem").c_str());
    for (const auto& headers :
         {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer "}}}) {
        auto models = client.Get("/v1/models", headers);
        ASSERT_TRUE(models);
        EXPECT_EQ(models->status, 401);
        auto answer = client.Post("/v1/responses", headers, "{}", "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 401);
    }
}

// What Codex reads from the service: a Responses stream that ends its turn with one message
// naming the model asked for, and the catalog's models in the list a relay answers.
TEST_F(DevService, AnswersCodexWithAStreamAndListsTheCatalog) {
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path((test::dev_keys_dir() / "ca.pem").c_str());
    const httplib::Headers key = {{"Authorization", "Bearer sk-dev-0123456789"}};

    auto answer =
        client.Post("/v1/responses", key, R"({"model":"gpt-5.1-codex-mini","stream":true})",
                    "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/event-stream");
    std::vector<std::string> types;
    std::string text;
    std::size_t at = 0;
    while (at < answer->body.size()) {
        const auto end = answer->body.find("\n\n", at);
        ASSERT_NE(end, std::string::npos) << answer->body;
        const std::string event = answer->body.substr(at, end - at);
        at = end + 2;
        const auto data_at = event.find("\ndata: ");
        ASSERT_NE(data_at, std::string::npos) << event;
        const auto payload = nlohmann::json::parse(event.substr(data_at + 7));
        EXPECT_EQ(event.substr(0, data_at), "event: " + payload["type"].get<std::string>());
        types.push_back(payload["type"]);
        if (payload["type"] == "response.output_item.done")
            text = payload["item"]["content"][0]["text"];
    }
    EXPECT_EQ(types, (std::vector<std::string>{"response.created", "response.output_item.done",
                                               "response.completed"}));
    EXPECT_EQ(text, answer_text("gpt-5.1-codex-mini"));

    // As a relay lists its models: OpenAI's list of the catalog's slugs, without the member
    // `models` that Codex would take for its own form.
    auto models = client.Get("/v1/models", key);
    ASSERT_TRUE(models);
    EXPECT_EQ(models->status, 200);
    const auto list = nlohmann::json::parse(models->body);
    EXPECT_EQ(list.value("object", ""), "list") << models->body;
    EXPECT_FALSE(list.contains("models")) << models->body;
    ASSERT_TRUE(list.contains("data") && list["data"].is_array()) << models->body;
    std::vector<std::string> ids;
    for (const auto& model : list["data"]) ids.push_back(model["id"]);
    std::vector<std::string> slugs;
    for (const auto& model : policy_answer()["catalog"]["models"]) slugs.push_back(model["slug"]);
    EXPECT_EQ(ids, slugs);
}

}  // namespace
}  // namespace nb::dev_service
