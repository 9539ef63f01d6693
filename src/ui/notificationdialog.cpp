/*
 * Builds a non-modal dialog that edits the webhook, Telegram and mail notifications along with two
 * times, and hands out settings only after they pass its checks. The constructor fills the widgets
 * from the given settings, and typedSettings reads them back. Confirming runs checkedSettings over
 * the times and the channels that are on, then emits saved and closes; a failure marks the field
 * and leaves the dialog open. Testing checks one channel, sends what is typed without saving it,
 * and shows the answer when it comes, if the dialog still exists. Controls holds the widget
 * pointers that these steps share.
 */
#include "ui/notificationdialog.h"

#include "core/gbk.h"
#include "core/numberinput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

// Key of the dynamic property in which mark() remembers whether a field is shown as faulty.
const char* const kProblem = "problem";
// This is more than a colour: clearProblems compares a label's style sheet with this exact string
// to tell an error from other text, so errors have to be shown with this constant.
const QString kRed = QStringLiteral("color: #c62828;");
const QString kGreen = QStringLiteral("color: #2e7d32;");

// The mail's encryption in the order of its menu.
constexpr std::array kTlsModes{MailChannel::Tls::StartTls, MailChannel::Tls::Implicit, MailChannel::Tls::None};

// What the player typed (GBK), without the spaces around it.
std::string typed(const QLineEdit* edit)
{
    return fromQString(edit->text().trimmed());
}

// Gives nothing for text that does not read as a number and for numbers outside 1 to 65535, so 0
// and 65536 both count as unreadable. The callers choose the substitute: typedSettings takes the
// port the dialog opened with, checkChannel takes 0.
std::optional<int> port(const QLineEdit* edit)
{
    const auto value = wholeNumber(trimmedInput(typed(edit)), 5);
    return value && *value >= 1 && *value <= 65535 ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// The same pattern for a span of minutes, from 1 up to one day: 1440 is accepted, 0 and 1441 give
// nothing.
std::optional<int> minutes(const QLineEdit* edit)
{
    const auto value = wholeNumber(trimmedInput(typed(edit)), 4);
    return value && *value >= 1 && *value <= 24 * 60 ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// Reads a time of day as minutes since midnight, the form summaryMinute has: 21:00 is 21 * 60 =
// 1260. The constructor does the reverse when it fills the field.
std::optional<int> clockMinute(const QLineEdit* edit)
{
    const auto value = hoursAndMinutes(typed(edit), 23);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// Commas (half or full width) and semicolons part the addresses.
std::vector<std::string> recipients(const QLineEdit* edit)
{
    std::vector<std::string> addresses;
    for (const QString& part : edit->text().split(QRegularExpression(QStringLiteral("[,，;；]")))) {
        if (!part.trimmed().isEmpty()) {
            addresses.push_back(fromQString(part.trimmed()));
        }
    }
    return addresses;
}

// The counterpart of recipients(): it joins with a comma and a space, which recipients() splits
// and trims away again, so an unedited list reads back with the same entries.
QString recipientsText(const std::vector<std::string>& addresses)
{
    QStringList texts;
    for (const std::string& address : addresses) {
        texts.append(toQString(address));
    }
    return texts.join(QStringLiteral(", "));
}

// Turns the red frame of a field on or off. A field that was never marked has no such property,
// which reads as false, so clearing it is a no-op. The early return also spares setting the style
// sheet again on each keystroke, since the edit handlers call this every time.
void mark(QWidget* field, bool problem)
{
    if (field->property(kProblem).toBool() == problem) {
        return;
    }
    field->setProperty(kProblem, problem);
    // On the field alone: a style sheet on the dialog would draw every group and button its own way.
    field->setStyleSheet(problem ? QStringLiteral("border: 1px solid #c62828; background: #fff3f3;") : QString());
}

QLineEdit* lineEdit(const QString& name, const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    // textEdited fires for the user's typing and not for setText, so only a real edit takes the
    // mark away. It clears this field alone; the message beside the test button stays until the
    // next check.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { mark(edit, false); });
    return edit;
}

// The echo mode changes only what is drawn: text() still returns the real characters, so reading
// the settings works the same whether the secret is hidden or shown.
QLineEdit* secretEdit(const QString& name, const QString& text, QWidget* parent)
{
    QLineEdit* edit = lineEdit(name, text, parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// A warning label that is created once per channel and then shown or hidden by the constructor's
// handlers as the address or the encryption mode changes.
QLabel* plainMark(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("未加密"), parent);
    label->setObjectName(name);
    label->setStyleSheet(kRed);
    label->setToolTip(QStringLiteral("消息不经加密在网络上传送，别人可能看到"));
    return label;
}

// A field and what follows it on its row.
QWidget* row(QWidget* field, std::initializer_list<QWidget*> after)
{
    // The holder starts without a parent. Adding the widgets to its layout moves them from the
    // group to the holder, and the caller's addRow then gives the holder itself to the form's
    // parent, so Qt deletes them all together.
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    for (QWidget* each : after) {
        layout->addWidget(each);
    }
    return holder;
}

// The parts every channel has.
struct ChannelControls {
    // The pointers do not own anything; the widgets belong to the dialog's widget tree. That is
    // why this struct can be returned and assigned by value. channelGroup leaves reveal and fields
    // unset, and the dialog's constructor fills them in.
    QGroupBox* group = nullptr;
    QCheckBox* on = nullptr;
    QFormLayout* form = nullptr;
    std::vector<std::pair<NoticeEvent, QCheckBox*>> events;
    QCheckBox* reveal = nullptr;
    QPushButton* test = nullptr;
    QLabel* result = nullptr;
    // The fields whose marks clearProblems removes. Any field that offendingField can return for
    // this channel belongs in here, or its red frame would outlast a later successful check until
    // the user edits it.
    std::vector<QWidget*> fields;

    NoticeEvents checkedEvents() const
    {
        NoticeEvents checked;
        for (const auto& [event, box] : events) {
            if (box->isChecked()) {
                checked.insert(event);
            }
        }
        return checked;
    }
    void showResult(const QString& text, const QString& style)
    {
        result->setText(text);
        result->setStyleSheet(style);
    }
    void clearProblems()
    {
        for (QWidget* field : fields) {
            mark(field, false);
        }
        // Only an error text is wiped. A green success or the neutral progress text stays, and
        // while the test button is disabled, which means an answer is pending, the label is left
        // alone altogether.
        if (result->styleSheet() == kRed && test->isEnabled()) {
            showResult({}, {});
        }
    }
};

// The group of one channel: its 启用 box, an empty form for its fields, its events, 测试 and its result.
ChannelControls channelGroup(NoticeChannel channel, const QString& prefix, bool on, const NoticeEvents& events,
                             QWidget* parent)
{
    ChannelControls controls;
    controls.group = new QGroupBox(toQString(noticeChannelName(channel)), parent);
    controls.group->setObjectName(prefix + QStringLiteral("Group"));
    controls.group->setMinimumWidth(330);
    auto* layout = new QVBoxLayout(controls.group);
    controls.on = new QCheckBox(QStringLiteral("启用"), controls.group);
    controls.on->setObjectName(prefix + QStringLiteral("On"));
    controls.on->setChecked(on);
    layout->addWidget(controls.on);
    controls.form = new QFormLayout;
    controls.form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(controls.form);

    layout->addWidget(new QLabel(QStringLiteral("发送这些事件："), controls.group));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 0, 0, 0);
    for (std::size_t i = 0; i < kNoticeEvents.size(); ++i) {
        const NoticeEvent event = kNoticeEvents[i];
        auto* box = new QCheckBox(toQString(noticeEventName(event)), controls.group);
        box->setObjectName(prefix + QStringLiteral("Event-") + QString::fromLatin1(noticeEventCode(event)));
        box->setChecked(events.contains(event));
        // Two boxes to a row: index 3 lands in row 1, column 1.
        grid->addWidget(box, static_cast<int>(i / 2), static_cast<int>(i % 2));
        controls.events.emplace_back(event, box);
    }
    layout->addLayout(grid);
    layout->addStretch(1);

    auto* testRow = new QHBoxLayout;
    controls.test = new QPushButton(QStringLiteral("测试"), controls.group);
    controls.test->setObjectName(prefix + QStringLiteral("Test"));
    // Push buttons in a dialog are auto-default otherwise, and pressing Enter in a field could
    // then send a test message instead of confirming the dialog.
    controls.test->setAutoDefault(false);
    controls.test->setToolTip(QStringLiteral("用现在填写的设置发送一条测试消息（不保存）"));
    controls.result = new QLabel(controls.group);
    controls.result->setObjectName(prefix + QStringLiteral("Result"));
    controls.result->setWordWrap(true);
    // The label also shows error texts that come from a delivery; as plain text, any markup in
    // them is displayed literally and not rendered.
    controls.result->setTextFormat(Qt::PlainText);
    // Room for two lines is reserved from the start, so the group does not change its height when
    // a short result appears or goes.
    controls.result->setMinimumHeight(2 * controls.result->fontMetrics().height());
    testRow->addWidget(controls.test, 0, Qt::AlignTop);
    testRow->addWidget(controls.result, 1);
    layout->addLayout(testRow);
    return controls;
}

// The checkbox that shows the channel's secrets while it is checked.
QCheckBox* revealBox(const QString& prefix, std::vector<QLineEdit*> secrets, QWidget* parent)
{
    auto* box = new QCheckBox(QStringLiteral("显示"), parent);
    box->setObjectName(prefix + QStringLiteral("Reveal"));
    // The list is moved into the handler because it has to outlive this call. The box is the
    // connection's context, so the handler goes when the box does; the fields it points to sit in
    // the same channel group.
    QObject::connect(box, &QCheckBox::toggled, box, [secrets = std::move(secrets)](bool shown) {
        for (QLineEdit* secret : secrets) {
            secret->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        }
    });
    return box;
}

// The first field whose repair changes what `check` says about `channel`: the one it complains of.
template <class Channel>
QWidget* offendingField(const Channel& channel, std::optional<std::string> (*check)(const Channel&),
                        std::initializer_list<std::pair<void (*)(Channel&), QWidget*>> repairs)
{
    // Each repair is applied alone to a fresh copy. If the address is what the check complains of,
    // replacing the template leaves the same reason and that field is passed over, while replacing
    // the address gives another reason or none, so the address field is returned. When no single
    // repair changes the reason the result is null, and the caller shows the message without
    // marking a field.
    const auto reason = check(channel);
    for (const auto& [repair, field] : repairs) {
        Channel repaired = channel;
        repair(repaired);
        if (check(repaired) != reason) {
            return field;
        }
    }
    return nullptr;
}

} // namespace

// Pointers to the widgets the dialog reads or changes after it is built. The widgets belong to the
// Qt parent tree; this struct only refers to them and is itself owned by m_controls.
struct NotificationDialog::Controls {
    ChannelControls webhook;
    QLineEdit* webhookAddress = nullptr;
    QPlainTextEdit* webhookTemplate = nullptr;
    QLabel* webhookPlain = nullptr;

    ChannelControls telegram;
    QLineEdit* telegramApiBase = nullptr;
    QLineEdit* telegramToken = nullptr;
    QLineEdit* telegramChatId = nullptr;
    QLabel* telegramPlain = nullptr;

    ChannelControls mail;
    QLineEdit* mailServer = nullptr;
    QLineEdit* mailPort = nullptr;
    QComboBox* mailTls = nullptr;
    QLabel* mailPlain = nullptr;
    QLineEdit* mailUser = nullptr;
    QLineEdit* mailPassword = nullptr;
    QLineEdit* mailSender = nullptr;
    QLineEdit* mailRecipients = nullptr;

    QLineEdit* connectionLost = nullptr;
    QLineEdit* summaryTime = nullptr;
    QLabel* timesResult = nullptr;

    // Maps a channel to its common controls, so that loops and handlers can treat the three alike.
    // The result is a reference into this struct, and changes made through it persist. Mail leaves
    // the switch and is returned after it, which gives every path a return value.
    ChannelControls& channel(NoticeChannel which)
    {
        switch (which) {
        case NoticeChannel::Webhook:
            return webhook;
        case NoticeChannel::Telegram:
            return telegram;
        case NoticeChannel::Mail:
            break;
        }
        return mail;
    }
};

// Keeps a copy of the settings in m_opened, because typedSettings falls back to it for numbers
// that cannot be read. Each channel is built in the same order: the common group first, then its
// own fields, then the list of fields to clear, and last the handler for the unencrypted mark,
// which needs the widgets it reads.
NotificationDialog::NotificationDialog(const NotificationSettings& settings, NotificationTest test, QWidget* parent)
    : QDialog(parent), m_opened(settings), m_test(std::move(test)), m_controls(std::make_unique<Controls>())
{
    setObjectName(QStringLiteral("notificationDialog"));
    setWindowTitle(QStringLiteral("通知设置"));
    setModal(false);
    Controls& c = *m_controls;
    auto* layout = new QVBoxLayout(this);
    auto* channels = new QHBoxLayout;
    layout->addLayout(channels);

    // Webhook: the address is a secret (it holds the hook's key).
    c.webhook = channelGroup(NoticeChannel::Webhook, QStringLiteral("webhook"), settings.webhook.on,
                             settings.webhook.events, this);
    QWidget* group = c.webhook.group;
    c.webhookAddress = secretEdit(QStringLiteral("webhookAddress"), toQString(settings.webhook.channel.address), group);
    c.webhookAddress->setPlaceholderText(QStringLiteral("https://…"));
    c.webhookPlain = plainMark(QStringLiteral("webhookPlainMark"), group);
    c.webhook.reveal = revealBox(QStringLiteral("webhook"), {c.webhookAddress}, group);
    c.webhook.form->addRow(QStringLiteral("地址"), row(c.webhookAddress, {c.webhookPlain, c.webhook.reveal}));
    c.webhookTemplate = new QPlainTextEdit(toQString(settings.webhook.channel.bodyTemplate), group);
    c.webhookTemplate->setObjectName(QStringLiteral("webhookTemplate"));
    c.webhookTemplate->setToolTip(QStringLiteral("JSON，可用 {account} {event} {text} {time}，放在引号里"));
    c.webhookTemplate->setFixedHeight(6 * c.webhookTemplate->fontMetrics().lineSpacing());
    // This editor has no signal for user edits alone, so textChanged is used. mark() touches the
    // style and not the text, so the handler does not trigger itself.
    QObject::connect(c.webhookTemplate, &QPlainTextEdit::textChanged, c.webhookTemplate,
                     [edit = c.webhookTemplate] { mark(edit, false); });
    c.webhook.form->addRow(QStringLiteral("内容模板"), c.webhookTemplate);
    c.webhook.fields = {c.webhookAddress, c.webhookTemplate};
    // c refers to the object held by m_controls and not to a local one, so capturing it by
    // reference stays valid after the constructor has returned.
    const auto showWebhookPlain = [&c] { c.webhookPlain->setVisible(unencrypted(typed(c.webhookAddress))); };
    connect(c.webhookAddress, &QLineEdit::textChanged, this, showWebhookPlain);
    // Called once by hand, because the initial address was set before the connection was made and
    // raised no signal here.
    showWebhookPlain();

    // Telegram: the token is the secret.
    c.telegram = channelGroup(NoticeChannel::Telegram, QStringLiteral("telegram"), settings.telegram.on,
                              settings.telegram.events, this);
    group = c.telegram.group;
    c.telegramApiBase =
        lineEdit(QStringLiteral("telegramApiBase"), toQString(settings.telegram.channel.apiBase), group);
    c.telegramApiBase->setPlaceholderText(toQString(TelegramChannel{}.apiBase));
    c.telegramPlain = plainMark(QStringLiteral("telegramPlainMark"), group);
    c.telegram.form->addRow(QStringLiteral("Bot API 地址"), row(c.telegramApiBase, {c.telegramPlain}));
    c.telegramToken = secretEdit(QStringLiteral("telegramToken"), toQString(settings.telegram.channel.botToken), group);
    c.telegram.reveal = revealBox(QStringLiteral("telegram"), {c.telegramToken}, group);
    c.telegram.form->addRow(QStringLiteral("令牌"), row(c.telegramToken, {c.telegram.reveal}));
    c.telegramChatId = lineEdit(QStringLiteral("telegramChatId"), toQString(settings.telegram.channel.chatId), group);
    c.telegramChatId->setPlaceholderText(QStringLiteral("数字，或 @频道名"));
    c.telegram.form->addRow(QStringLiteral("聊天 ID"), c.telegramChatId);
    c.telegram.fields = {c.telegramApiBase, c.telegramToken, c.telegramChatId};
    const auto showTelegramPlain = [&c] { c.telegramPlain->setVisible(unencrypted(typed(c.telegramApiBase))); };
    connect(c.telegramApiBase, &QLineEdit::textChanged, this, showTelegramPlain);
    showTelegramPlain();

    // E-mail: the password is the secret.
    const MailChannel& mail = settings.mail.channel;
    c.mail = channelGroup(NoticeChannel::Mail, QStringLiteral("mail"), settings.mail.on, settings.mail.events, this);
    group = c.mail.group;
    c.mailServer = lineEdit(QStringLiteral("mailServer"), toQString(mail.server), group);
    c.mailServer->setPlaceholderText(QStringLiteral("smtp.example.com"));
    c.mail.form->addRow(QStringLiteral("服务器"), c.mailServer);
    c.mailPort = lineEdit(QStringLiteral("mailPort"), QString::number(mail.port), group);
    c.mailPort->setMaximumWidth(70);
    c.mail.form->addRow(QStringLiteral("端口"), c.mailPort);
    c.mailTls = new QComboBox(group);
    c.mailTls->setObjectName(QStringLiteral("mailTls"));
    c.mailTls->addItems({QStringLiteral("STARTTLS"), QStringLiteral("TLS"), QStringLiteral("不加密")});
    // The position in kTlsModes is used as the menu index, so the three entries above must stay in
    // the order of that array: Implicit is at index 1 and selects "TLS". Reading the choice back
    // relies on the same match.
    c.mailTls->setCurrentIndex(static_cast<int>(std::ranges::find(kTlsModes, mail.tls) - kTlsModes.begin()));
    c.mailPlain = plainMark(QStringLiteral("mailPlainMark"), group);
    auto* tlsRow = row(c.mailTls, {c.mailPlain});
    tlsRow->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding));
    c.mail.form->addRow(QStringLiteral("加密"), tlsRow);
    c.mailUser = lineEdit(QStringLiteral("mailUser"), toQString(mail.user), group);
    c.mailUser->setPlaceholderText(QStringLiteral("不需要登录时留空"));
    c.mail.form->addRow(QStringLiteral("用户名"), c.mailUser);
    c.mailPassword = secretEdit(QStringLiteral("mailPassword"), toQString(mail.password), group);
    c.mail.reveal = revealBox(QStringLiteral("mail"), {c.mailPassword}, group);
    c.mail.form->addRow(QStringLiteral("密码"), row(c.mailPassword, {c.mail.reveal}));
    c.mailSender = lineEdit(QStringLiteral("mailSender"), toQString(mail.sender), group);
    c.mail.form->addRow(QStringLiteral("发件人"), c.mailSender);
    c.mailRecipients = lineEdit(QStringLiteral("mailRecipients"), recipientsText(mail.recipients), group);
    c.mailRecipients->setPlaceholderText(QStringLiteral("多个用逗号分隔"));
    c.mail.form->addRow(QStringLiteral("收件人"), c.mailRecipients);
    c.mail.fields = {c.mailServer, c.mailPort, c.mailUser, c.mailPassword, c.mailSender, c.mailRecipients};
    const auto showMailPlain = [&c] {
        // Only the encryption mode is filled in and the rest keeps its defaults, so the mark
        // follows the menu and not the other mail fields.
        MailChannel shown;
        // A combo box without a selection reports -1, which as an unsigned index would make at()
        // throw; it is read as the first entry, StartTls.
        shown.tls = kTlsModes.at(static_cast<std::size_t>(std::max(0, c.mailTls->currentIndex())));
        c.mailPlain->setVisible(unencrypted(shown));
    };
    connect(c.mailTls, &QComboBox::currentIndexChanged, this, showMailPlain);
    showMailPlain();

    for (const NoticeChannel channel : kNoticeChannels) {
        ChannelControls& controls = c.channel(channel);
        channels->addWidget(controls.group, 1);
        // Without a test function there is nothing for the button to call, so it is hidden.
        controls.test->setVisible(static_cast<bool>(m_test));
        connect(controls.test, &QPushButton::clicked, this, [this, channel] { startTest(channel); });
    }

    // When a lost connection and the daily summary are told.
    auto* times = new QHBoxLayout;
    c.connectionLost =
        lineEdit(QStringLiteral("connectionLostMinutes"), QString::number(settings.connectionLostMinutes), this);
    c.connectionLost->setFixedWidth(56);
    // Hours and minutes are padded to two digits: 1260 becomes "21:00" and 545 becomes "09:05".
    c.summaryTime = lineEdit(QStringLiteral("summaryTime"),
                             QStringLiteral("%1:%2")
                                 .arg(settings.summaryMinute / 60, 2, 10, QLatin1Char('0'))
                                 .arg(settings.summaryMinute % 60, 2, 10, QLatin1Char('0')),
                             this);
    c.summaryTime->setFixedWidth(64);
    c.summaryTime->setPlaceholderText(QStringLiteral("21:00"));
    times->addWidget(new QLabel(QStringLiteral("连接中断超过"), this));
    times->addWidget(c.connectionLost);
    times->addWidget(new QLabel(QStringLiteral("分钟后通知"), this));
    times->addSpacing(32);
    times->addWidget(new QLabel(QStringLiteral("每日汇总时间"), this));
    times->addWidget(c.summaryTime);
    times->addSpacing(16);
    c.timesResult = new QLabel(this);
    c.timesResult->setObjectName(QStringLiteral("timesResult"));
    c.timesResult->setStyleSheet(kRed);
    times->addWidget(c.timesResult, 1);
    layout->addLayout(times);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("确定"));
    ok->setObjectName(QStringLiteral("okButton"));
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setText(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &NotificationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NotificationDialog::reject);
    layout->addWidget(buttons);
}

// Defined here, where Controls is a complete type, because the unique_ptr that holds it needs the
// full definition to delete it.
NotificationDialog::~NotificationDialog() = default;

// Replaces the plain closing of QDialog: the dialog closes only when checkedSettings returns a
// value, and saved is emitted before that. On a failure nothing is emitted and the marks and
// messages stay visible for correction.
void NotificationDialog::accept()
{
    if (const auto settings = checkedSettings()) {
        emit saved(*settings);
        QDialog::accept();
    }
}

// Reads the widgets without judging them. An unreadable number is silently replaced by the value
// the dialog opened with: a port typed as "abc" comes back as 587 if that was the port at opening.
// A caller that must notice such input has to run the checks as well.
NotificationSettings NotificationDialog::typedSettings() const
{
    const Controls& c = *m_controls;
    NotificationSettings settings;
    settings.webhook = {
        .on = c.webhook.on->isChecked(),
        .channel = {.address = typed(c.webhookAddress), .bodyTemplate = fromQString(c.webhookTemplate->toPlainText())},
        .events = c.webhook.checkedEvents()};
    settings.telegram = {.on = c.telegram.on->isChecked(),
                         .channel = {.apiBase = typed(c.telegramApiBase),
                                     .botToken = typed(c.telegramToken),
                                     .chatId = typed(c.telegramChatId)},
                         .events = c.telegram.checkedEvents()};
    settings.mail = {.on = c.mail.on->isChecked(),
                     .channel = {.server = typed(c.mailServer),
                                 .port = port(c.mailPort).value_or(m_opened.mail.channel.port),
                                 .tls = kTlsModes.at(static_cast<std::size_t>(std::max(0, c.mailTls->currentIndex()))),
                                 .user = typed(c.mailUser),
                                 // A password is taken as typed, spaces and all.
                                 .password = fromQString(c.mailPassword->text()),
                                 .sender = typed(c.mailSender),
                                 .recipients = recipients(c.mailRecipients)},
                     .events = c.mail.checkedEvents()};
    settings.connectionLostMinutes = minutes(c.connectionLost).value_or(m_opened.connectionLostMinutes);
    settings.summaryMinute = clockMinute(c.summaryTime).value_or(m_opened.summaryMinute);
    return settings;
}

// Checks one channel as it is typed now, whether or not it is switched on. Old marks are cleared
// first, so at most the one field behind the current reason is left marked. Returns true if the
// channel's check has no complaint; otherwise it shows the reason in red beside the test button.
bool NotificationDialog::checkChannel(NoticeChannel channel)
{
    Controls& c = *m_controls;
    ChannelControls& controls = c.channel(channel);
    controls.clearProblems();
    const NotificationSettings settings = typedSettings();
    std::optional<std::string> reason;
    QWidget* field = nullptr;
    switch (channel) {
    case NoticeChannel::Webhook: {
        const WebhookChannel& webhook = settings.webhook.channel;
        reason = checkWebhook(webhook);
        field = offendingField<WebhookChannel>(
            webhook, checkWebhook,
            {{[](WebhookChannel& w) { w.address = "https://example.com/hook"; }, c.webhookAddress},
             {[](WebhookChannel& w) { w.bodyTemplate = kDefaultWebhookTemplate; }, c.webhookTemplate}});
        break;
    }
    case NoticeChannel::Telegram: {
        const TelegramChannel& telegram = settings.telegram.channel;
        reason = checkTelegram(telegram);
        field = offendingField<TelegramChannel>(
            telegram, checkTelegram,
            {{[](TelegramChannel& t) { t.apiBase = TelegramChannel{}.apiBase; }, c.telegramApiBase},
             {[](TelegramChannel& t) { t.botToken = "1:a"; }, c.telegramToken},
             {[](TelegramChannel& t) { t.chatId = "1"; }, c.telegramChatId}});
        break;
    }
    case NoticeChannel::Mail: {
        // A copy that can be changed: typedSettings has already put the opening port in place of
        // an unreadable one, which would hide the mistake from checkMail.
        MailChannel mail = settings.mail.channel;
        // A port that cannot be read is no port: the check says so in its own words.
        mail.port = port(c.mailPort).value_or(0);
        reason = checkMail(mail);
        field =
            offendingField<MailChannel>(mail, checkMail,
                                        {{[](MailChannel& m) { m.server = "smtp.example.com"; }, c.mailServer},
                                         {[](MailChannel& m) { m.port = 587; }, c.mailPort},
                                         {[](MailChannel& m) { m.password = "x"; }, c.mailPassword},
                                         {[](MailChannel& m) { m.sender = "a@example.com"; }, c.mailSender},
                                         {[](MailChannel& m) { m.recipients = {"a@example.com"}; }, c.mailRecipients}});
        break;
    }
    }
    if (!reason) {
        return true;
    }
    controls.showResult(toQString(*reason), kRed);
    if (field) {
        mark(field, true);
    }
    return false;
}

// Tests both fields before returning, so two mistakes are reported together, joined in one line. A
// field that reads correctly loses its mark, and with no reasons the joined text is empty, which
// wipes an earlier message.
bool NotificationDialog::checkTimes()
{
    Controls& c = *m_controls;
    QStringList reasons;
    const bool minutesRead = minutes(c.connectionLost).has_value();
    mark(c.connectionLost, !minutesRead);
    if (!minutesRead) {
        reasons.append(QStringLiteral("连接中断的分钟数要在 1 到 1440 之间"));
    }
    const bool timeRead = clockMinute(c.summaryTime).has_value();
    mark(c.summaryTime, !timeRead);
    if (!timeRead) {
        reasons.append(QStringLiteral("每日汇总时间要写成 时:分，如 21:00"));
    }
    c.timesResult->setText(reasons.join(QStringLiteral("；")));
    return reasons.isEmpty();
}

std::optional<NotificationSettings> NotificationDialog::checkedSettings()
{
    bool usable = checkTimes();
    for (const NoticeChannel channel : kNoticeChannels) {
        ChannelControls& controls = m_controls->channel(channel);
        // A channel that is off is kept as typed; it is checked once it is turned on.
        if (controls.on->isChecked()) {
            // checkChannel stands on the left of && on purpose: the other way round, an earlier
            // failure would skip the call and the faults of later channels would not be shown.
            usable = checkChannel(channel) && usable;
        } else {
            controls.clearProblems();
        }
    }
    // The times have been read successfully by now, so no fallback applies to them. A mail channel
    // that is off has not been checked, and an unreadable port in it becomes the one the dialog
    // opened with.
    return usable ? std::optional(typedSettings()) : std::nullopt;
}

// Checks only the channel being tested; mistakes in the times or in other channels do not hold it
// up, and the channel need not be switched on.
void NotificationDialog::startTest(NoticeChannel channel)
{
    ChannelControls& controls = m_controls->channel(channel);
    if (!m_test || !checkChannel(channel)) {
        return;
    }
    // Disabled until showTestResult runs, which limits each channel to one test at a time while
    // other channels stay free. It has to come before the call to m_test: if the answer arrived
    // during that call, disabling afterwards would leave the button locked.
    controls.test->setEnabled(false);
    controls.showResult(QStringLiteral("正在发送测试消息…"), {});
    // The answer may come after the dialog has gone.
    m_test(typedSettings(), channel, [self = QPointer<NotificationDialog>(this), channel](const Delivery& result) {
        if (self) {
            self->showTestResult(channel, result);
        }
    });
}

// Ends what startTest began: the button is enabled again for success and failure alike, and the
// progress text is replaced. A failure without an error text gets a general message, so the label
// does not end up blank.
void NotificationDialog::showTestResult(NoticeChannel channel, const Delivery& result)
{
    ChannelControls& controls = m_controls->channel(channel);
    controls.test->setEnabled(true);
    if (result.delivered) {
        controls.showResult(QStringLiteral("测试消息已送达"), kGreen);
    } else {
        controls.showResult(result.error.empty() ? QStringLiteral("测试消息没有送达") : toQString(result.error), kRed);
    }
}

} // namespace tavrel
