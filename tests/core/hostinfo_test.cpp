/*
 * Checks the host lookup that fills the global ComputerName and HostIP strings, and
 * WorkstationText, which joins them as name(address). ScopedHostInfoSource puts a lambda in place
 * of the lookup for one test, so GetHostInfo reads either canned values or a failed lookup. The
 * fixture clears both globals before and after every test, so no value leaks from one test into
 * the next.
 */
#include "core/hostinfo.h"

#include <gtest/gtest.h>

namespace {

class HostInfoTest : public ::testing::Test {
protected:
    void SetUp() override { ComputerName.clear(); HostIP.clear(); }
    void TearDown() override { ComputerName.clear(); HostIP.clear(); }
};

TEST_F(HostInfoTest, TakesNameAndAddressFromTheSource)
{
    ScopedHostInfoSource source([] { return std::optional<HostInfo>(HostInfo{QStringLiteral("KITCHEN-PC"), QStringLiteral("192.168.1.20")}); });
    GetHostInfo();
    EXPECT_EQ(ComputerName, QStringLiteral("KITCHEN-PC"));
    EXPECT_EQ(HostIP, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(WorkstationText(), QStringLiteral("KITCHEN-PC(192.168.1.20)"));
}

TEST_F(HostInfoTest, AFailedLookupLeavesBothValuesAlone)
{
    ComputerName = QStringLiteral("OLD");
    HostIP = QStringLiteral("10.0.0.1");
    ScopedHostInfoSource source([] { return std::optional<HostInfo>(); });
    GetHostInfo();
    EXPECT_EQ(WorkstationText(), QStringLiteral("OLD(10.0.0.1)"));
}

TEST_F(HostInfoTest, BothEmptyBeforeAnyLookup)
{
    EXPECT_EQ(WorkstationText(), QStringLiteral("()"));
}

TEST_F(HostInfoTest, SystemSourceGivesADottedAddressWhenTheNameResolves)
{
    const std::optional<HostInfo> info = SystemHostInfo();
    if (!info)
        GTEST_SKIP() << "the host name does not resolve on this machine";
    EXPECT_FALSE(info->computerName.isEmpty());
    // Three dots: a dotted IPv4 address of four parts, such as 192.168.1.20.
    EXPECT_EQ(info->ip.count(QLatin1Char('.')), 3);
}

} // namespace
