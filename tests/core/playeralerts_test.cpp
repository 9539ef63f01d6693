#include "core/gbk.h"
#include "core/playeralerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

class Notes final : public DesktopNotifier {
public:
    void notify(const std::string& title, const std::string& text) override { shown.push_back(title + "|" + text); }
    std::vector<std::string> shown;
};

TEST(PlayerAlerts, NameTheAccountOnlyWhileThereIsMoreThanOne)
{
    Notes notes;
    std::string who;
    PlayerAlerts alerts(notes, [&who] { return who; });
    alerts.jobStoppedByRule(gbk("定时停止：已完成 3 次战斗"));
    who = gbk("账号 10002");
    alerts.signInNeededAgain();
    EXPECT_EQ(notes.shown, (std::vector<std::string>{gbk("任务已按设定停止|定时停止：已完成 3 次战斗"),
                                                     gbk("账号 10002：需要重新登录|登录已经失效，请重新登录")}));
}

} // namespace
} // namespace tavrel
