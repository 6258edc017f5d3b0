// Garbage on the line never corrupts a later exchange: whatever a bad, partial or padded
// reply leaves behind is drained before the next query, and the next good reply parses. The
// exchanges are called directly here, one after another, with the window's timers stopped.

#include "operations/replies.h"
#include "tests/fault_fixture.h"

namespace fault {
namespace {

class GarbageOnTheLine : public ::testing::Test {
protected:
    GarbageOnTheLine() {
        window.Timer1().stop();
        window.Timer2().stop();
    }

    rizsim::SimDevice& device() { return sim.device(); }

    // Bytes the device sends unasked, once they are waiting at the tool's end.
    void Unsolicited(const std::string& bytes) {
        device().send(bytes);
        ASSERT_TRUE(WaitFor([&] { return BytesWaiting() >= static_cast<int>(bytes.size()); }));
    }

    struct Config {
        int waiting, reset, delay, modeIndex;
        bool operator==(const Config&) const = default;
    };
    Config Shown() {
        auto& ui = window.ui();
        return {ui.SpinEdit2->Value(), ui.SpinEdit3->Value(), ui.SpinEdit1->Value(),
                ui.RadioGroup1->ItemIndex()};
    }
    // One configuration exchange; false when its reply did not convert.
    bool ReadConfig(const std::string& reply) {
        device().setConfigReply(reply);
        try {
            window.ReadConfig();
            return true;
        } catch (const ConversionError&) {
            return false;
        }
    }
    std::uint8_t ReadMode(const std::string& reply) {
        device().setCycleReply(reply);
        window.ReadMode();
        return CycleState;
    }

    // Sends `rest` as soon as the device has taken `query`, so it follows the first part of the
    // reply while the tool is still waiting.
    void SendRestOnceAsked(const std::string& query, const std::string& rest) {
        device().clearLog();
        auto* sender = new QTimer(&window);
        sender->setInterval(1);
        QObject::connect(sender, &QTimer::timeout, [this, sender, query, rest] {
            if (!sim.received(query)) return;
            device().send(rest);
            sender->deleteLater();
            sender->stop();
        });
        sender->start();
    }

    static constexpr Config kHealthy{60, 5, 10, 0};
    static constexpr const char* kNextReply = "W100$R020$D030$M2\n\r";
    static constexpr Config kNext{100, 20, 30, 1};

    SimPort sim;
    TForm5 window;
};

TEST_F(GarbageOnTheLine, ConfigurationReplySplitAtAnyByte) {
    const std::string whole = kHealthyConfigReply;
    for (std::size_t split = 1; split < whole.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        const std::string rest = whole.substr(split);
        if (split <= 14) {
            // The wait goes on for more than 14 bytes, so the rest is read with the first part.
            SendRestOnceAsked(kConfigQuery, rest);
            EXPECT_TRUE(ReadConfig(whole.substr(0, split)));
            EXPECT_EQ(Shown(), kHealthy);
        } else {
            // The read takes the first part; the rest comes after it and waits on the line.
            ReadConfig(whole.substr(0, split));
            Unsolicited(rest);
        }
        EXPECT_TRUE(ReadConfig(kNextReply));
        EXPECT_EQ(Shown(), kNext);
    }
}

TEST_F(GarbageOnTheLine, NextConfigurationReplyParsesAfterBadOnes) {
    struct Case {
        const char* name;
        std::string unasked;  // on the line before the query goes out
        std::string reply;
        std::string after;  // arrives after the exchange has read its reply
    };
    const Case cases[] = {
        {"garbage before the reply", "$$9$x\n\r\n\r12$", kHealthyConfigReply, ""},
        {"no digits", "", "WRDM\n\r", ""},
        {"doubled line ends", "", "W060$R005$D010$M1\n\r\n\r", "\n\r\n\r"},
        {"longer than the buffer", "", std::string(300, '7') + "$", ""},
        {"a stray reply after the real one", "", kHealthyConfigReply, "W001$R001$D001$M1\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.unasked.empty()) Unsolicited(c.unasked);
        ReadConfig(c.reply);
        if (!c.after.empty()) Unsolicited(c.after);
        EXPECT_TRUE(ReadConfig(kNextReply));
        EXPECT_EQ(Shown(), kNext);
        EXPECT_TRUE(ReadConfig(kHealthyConfigReply));
        EXPECT_EQ(Shown(), kHealthy);
    }
}

TEST_F(GarbageOnTheLine, CycleReplySplitAtAnyByteOrPreceededByGarbage) {
    const std::string whole = "M3\n\r";
    for (std::size_t split = 1; split < whole.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        SendRestOnceAsked(kCycleQuery, whole.substr(split));
        EXPECT_EQ(ReadMode(whole.substr(0, split)), 3);
        EXPECT_EQ(ReadMode("M4\n\r"), 4);
    }

    struct Case {
        const char* name;
        std::string unasked;
        std::string reply;
        std::string after;
    };
    const Case cases[] = {
        {"garbage before the reply", "12\n\r99$", "M2\n\r", ""},
        {"no digit", "", "MX\n\r", ""},
        {"doubled line ends", "", "M2\n\r\n\r", ""},
        {"partial reply, its tail after the wait", "", "M", "1\n\r"},
        {"a stray reply after the real one", "", "M2\n\r", "M1\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.unasked.empty()) Unsolicited(c.unasked);
        ReadMode(c.reply);
        if (!c.after.empty()) Unsolicited(c.after);
        EXPECT_EQ(ReadMode("M5\n\r"), 5);
        EXPECT_EQ(ReadMode("M4\n\r"), 4);
    }
}

TEST_F(GarbageOnTheLine, TenThousandCycleQueriesInARowMisreadNone) {
    constexpr int kQueries = 10'000;
    constexpr int kWarmUp = 200;
    int misreads = 0;
    long residentBefore = 0;
    int descriptorsBefore = 0;
    for (int i = 0; i < kQueries + kWarmUp; ++i) {
        if (i == kWarmUp) {
            residentBefore = ResidentKiB();
            descriptorsBefore = OpenDescriptorCount();
        }
        // A different state each time, so a reply read by the wrong query shows.
        const int state = 1 + i % 9;
        if (ReadMode("M" + std::to_string(state) + "\n\r") != state) ++misreads;
        // The device's own log of frames would otherwise grow with the soak.
        if (i % 1000 == 0) device().clearLog();
    }
    EXPECT_EQ(misreads, 0);
    ExpectFlatMemory(residentBefore, 8 * 1024);
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

}  // namespace
}  // namespace fault
