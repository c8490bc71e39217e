#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/home.hpp"

namespace {

// Sets or unsets HOME for one test and puts the old value back afterwards.
class HomeVariable {
  public:
    explicit HomeVariable(const char* value) {
        if (const char* old = std::getenv("HOME")) old_ = old;
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
    }
    ~HomeVariable() {
        if (old_)
            setenv("HOME", old_->c_str(), 1);
        else
            unsetenv("HOME");
    }

  private:
    std::optional<std::string> old_;
};

std::string user_database_home() {
    return getpwuid(getuid())->pw_dir;
}

TEST(Home, UsesHomeVariableWhenSet) {
    HomeVariable home("/some/where");
    EXPECT_EQ(nb::home().value(), "/some/where");
}

TEST(Home, FallsBackToUserDatabaseWhenUnsetOrEmpty) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        HomeVariable home(value);
        auto result = nb::home();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->string(), user_database_home());
    }
}

}  // namespace
