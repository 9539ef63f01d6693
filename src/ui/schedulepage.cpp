/*
 * Builds the weekly-schedule page at fixed positions and ties it to a ScheduleView in both
 * directions. Values of the view are bound to the list, the account box and two labels, while the
 * add and remove controls emit the view's events; the page itself changes no schedule. What the
 * player entered stays in the controls until input() gathers it, unchecked. The list and the
 * account box are rebuilt whole from each value handed over, so the player's choice in them is
 * saved and put back around the rebuild.
 */
#include "ui/schedulepage.h"

#include "core/gbk.h"
#include "ui/bind.h"
#include "ui/controlfactory.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace tavrel {

SchedulePage::SchedulePage(ScheduleView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("schedulePage"));
    setGeometry(0, 0, 797, 340);

    QGroupBox* form = group(this, "scheduleForm", {16, 8, 372, 182}, "新的开始时间");
    static constexpr std::array<const char*, 7> kDayNames{"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    for (int i = 0; i < 7; ++i) {
        const std::string name = "day" + std::to_string(i);
        // Box i stands for bit i of the day mask that input() builds, so the names, the boxes and
        // the bits must keep one order.
        days[i] = make<QCheckBox>(form, name.c_str(), {14 + i * 50, 26, 50, 24});
        days[i]->setText(QString::fromUtf8(kDayNames[i]));
    }
    label(form, "", {14, 62, 36, 24}, "时间");
    scheduleTimeEdit = make<QLineEdit>(form, "scheduleTimeEdit", {52, 62, 72, 24});
    scheduleTimeEdit->setPlaceholderText(QStringLiteral("08:00"));
    scheduleTimeEdit->setAlignment(Qt::AlignCenter);
    scheduleTimeEdit->setMaxLength(5);
    label(form, "", {146, 62, 36, 24}, "账号");
    accountBox = make<QComboBox>(form, "accountBox", {184, 62, 174, 24});
    addEntryButton = button(form, "addEntryButton", {238, 98, 120, 30}, "添加");
    scheduleRefusalLabel = label(form, "scheduleRefusalLabel", {14, 134, 344, 40});
    scheduleRefusalLabel->setWordWrap(true);
    QPalette warning = scheduleRefusalLabel->palette();
    warning.setColor(QPalette::WindowText, QColor(0xC0, 0x10, 0x10));
    scheduleRefusalLabel->setPalette(warning);

    QLabel* about = label(this, "scheduleAbout", {20, 200, 368, 64},
                          "到点时依次开始各个已登录账号的一键操作流程，账号之间相隔 5 到 30 秒；"
                          "已在运行流程的账号不会重复开始。");
    about->setWordWrap(true);
    about->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QGroupBox* list = group(this, "scheduleList", {400, 8, 389, 252}, "每周开始时间");
    entryList = make<QListWidget>(list, "entryList", {12, 24, 365, 184});
    entryList->setSelectionMode(QAbstractItemView::SingleSelection);
    removeEntryButton = button(list, "removeEntryButton", {297, 214, 80, 28}, "删除");
    nextLabel = label(this, "nextLabel", {400, 268, 389, 28});
    nextLabel->setAlignment(Qt::AlignCenter);
    nextLabel->setFont(songTi(14, true));

    // One handler serves the button and Return in the time field. It calls input() at that moment,
    // so it sends what the form holds then.
    const auto add = [this] { emit m_view.events.addRequested(input()); };
    connect(addEntryButton, &QPushButton::clicked, this, add);
    connect(scheduleTimeEdit, &QLineEdit::returnPressed, this, add);
    connect(removeEntryButton, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 while no row is current, and then no event goes out. The row sent is
        // an index into the entries last shown.
        if (const int row = entryList->currentRow(); row >= 0) {
            emit m_view.events.removeRequested(row);
        }
    });

    bindValue(m_view.entries, this,
              [](SchedulePage* page, const std::vector<ScheduleEntry>& entries) { page->showEntries(entries); });
    bindValue(m_view.accounts, this,
              [](SchedulePage* page, const std::vector<std::string>& accounts) { page->showAccounts(accounts); });
    bindValue(m_view.next, nextLabel, renderText);
    bindValue(m_view.refusal, scheduleRefusalLabel, renderText);
}

ScheduleInput SchedulePage::input() const
{
    ScheduleInput input;
    for (int i = 0; i < 7; ++i) {
        if (days[i]->isChecked()) {
            // Monday and Wednesday give 1 << 0 | 1 << 2 = 5; with no box ticked the loop adds no
            // bit.
            input.days |= 1 << i;
        }
    }
    input.time = fromQString(scheduleTimeEdit->text());
    // The first entry is every account, which the input keeps as no account.
    if (accountBox->currentIndex() > 0) {
        input.account = fromQString(accountBox->currentText());
    }
    return input;
}

void SchedulePage::showAccounts(const std::vector<std::string>& accounts)
{
    // Remembered by text, because an account's index can shift when the accounts before it change.
    const QString picked = accountBox->currentIndex() > 0 ? accountBox->currentText() : QString();
    // Clearing and refilling moves the current index; listeners of the box should not take that
    // for a choice of the player.
    const QSignalBlocker blocker(accountBox);
    accountBox->clear();
    accountBox->addItem(QStringLiteral("全部账号"));
    for (const std::string& account : accounts) {
        accountBox->addItem(toQString(account));
    }
    // findText gives -1 for an account that has gone, and max turns that into 0, the entry for all
    // accounts.
    accountBox->setCurrentIndex(std::max(0, accountBox->findText(picked)));
}

void SchedulePage::showEntries(const std::vector<ScheduleEntry>& entries)
{
    const int selected = entryList->currentRow();
    entryList->clear();
    for (const ScheduleEntry& entry : entries) {
        entryList->addItem(toQString(scheduleEntryText(entry)));
    }
    if (selected >= 0 && entryList->count() > 0) {
        // Keeps the row number, not the entry: with the last of 4 rows selected and 3 left, min(3,
        // 2) selects row 2.
        entryList->setCurrentRow(std::min(selected, entryList->count() - 1));
    }
}

} // namespace tavrel
