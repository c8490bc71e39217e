// The key store on Linux: one item in the Secret Service (gnome-keyring, KWallet), found by its
// service and account attributes, in the default collection.
#include <libsecret/secret.h>

#include <string>

#include "app/key_store.hpp"

namespace nb::keys {

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "com.nimbara.ai-assistant.ApiKey",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

class SecretCredential final : public Credential {
  public:
    SecretCredential(std::string service, std::string account)
        : service_(std::move(service)), account_(std::move(account)) {}

    std::expected<std::string, ReadFailure> get() override {
        GError* error = nullptr;
        gchar* secret =
            secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(),
                                        "account", account_.c_str(), nullptr);
        if (error != nullptr) {
            g_error_free(error);
            return std::unexpected(ReadFailure::other);
        }
        if (secret == nullptr) return std::unexpected(ReadFailure::not_found);
        std::string value(secret);
        secret_password_free(secret);
        return value;
    }

    bool set(std::string_view secret) override {
        GError* error = nullptr;
        const std::string data(secret);
        // Storing with the same attributes replaces the earlier item, so there is only ever one.
        const gboolean stored = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, "Nimbara AI Assistant API Key", data.c_str(),
            nullptr, &error, "service", service_.c_str(), "account", account_.c_str(), nullptr);
        if (error != nullptr) g_error_free(error);
        return stored == TRUE && error == nullptr;
    }

  private:
    std::string service_;
    std::string account_;
};

class SecretServiceStore final : public KeyStore {
  public:
    std::unique_ptr<Credential> open(std::string_view service, std::string_view account) override {
        // Without a reachable Secret Service there is no handle to give.
        GError* error = nullptr;
        SecretService* connection = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (connection == nullptr) {
            if (error != nullptr) g_error_free(error);
            return nullptr;
        }
        g_object_unref(connection);
        return std::make_unique<SecretCredential>(std::string(service), std::string(account));
    }
};

}  // namespace

KeyStore& system_key_store() {
    static SecretServiceStore store;
    return store;
}

}  // namespace nb::keys
