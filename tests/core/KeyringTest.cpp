// The desktop keyring's entries of a test or demo run stay apart from the
// user's own; the double stands in for it everywhere else.
#include "core/Keyring.h"

#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

TEST(Keyring, RunsUnderKestrunHomeUseTheirOwnServiceName)
{
    ASSERT_FALSE(qEnvironmentVariable(platform::kKestrunHomeVariable).isEmpty());
    const CDesktopKeyring scoped;
    EXPECT_TRUE(scoped.ServiceName().startsWith(QStringLiteral("Kestrun Messenger (")));
    const QByteArray home = qgetenv(platform::kKestrunHomeVariable);
    qunsetenv(platform::kKestrunHomeVariable);
    const CDesktopKeyring user;
    qputenv(platform::kKestrunHomeVariable, home);
    EXPECT_EQ(user.ServiceName(), QStringLiteral("Kestrun Messenger"));
    EXPECT_NE(scoped.ServiceName(), user.ServiceName());
}
