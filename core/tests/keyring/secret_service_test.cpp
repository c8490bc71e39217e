// The Secret Service backend against a real gnome-keyring. scripts/with-session.sh provides a
// private D-Bus session with an unlocked keyring; without a session bus the test is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/key_store.hpp"

namespace {

TEST(SecretServiceKeyStore, SavesReadsBackAndReplacesOneItem) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "no D-Bus session bus; run under scripts/with-session.sh";
    // A service name of the test's own, so a developer's real key is never touched.
    const std::string service = "NB Agent test " + std::to_string(getpid());
    auto& store = nb::keys::system_key_store();

    auto item = store.open(service, nb::keys::account_name);
    ASSERT_NE(item, nullptr);
    auto missing = item->get();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), nb::keys::Credential::ReadFailure::not_found);

    ASSERT_TRUE(item->set("sk-first-key-0001"));
    EXPECT_EQ(store.open(service, nb::keys::account_name)->get().value(), "sk-first-key-0001");

    ASSERT_TRUE(item->set("sk-second-key-002"));
    EXPECT_EQ(store.open(service, nb::keys::account_name)->get().value(), "sk-second-key-002");

    // Another account of the same service is a different item.
    auto other = store.open(service, "other-account")->get();
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), nb::keys::Credential::ReadFailure::not_found);
}

}  // namespace
