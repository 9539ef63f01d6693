/*
 * Shows the accounts in a table and turns the player's clicks into signals of the view's events
 * object. The model keeps its own copy of the rows; when the source notifies a change, it compares
 * the two and announces what differs. Those announcements, and changes of the selection, make the
 * window work out again which buttons are enabled. The window carries out no account action
 * itself: it emits a request, with the account number where one account is meant.
 */
#include "ui/accountsoverview.h"

#include "core/gbk.h"
#include "ui/bind.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// Gives the text for both display and tooltip. The account number is decoded as UTF-8 by
// fromStdString, the other strings go through toQString, and a column outside the enum yields an
// empty string.
QString cell(const AccountRow& row, int column)
{
    switch (column) {
    case AccountsModel::Account:
        return QString::fromStdString(row.account);
    case AccountsModel::Character:
        return toQString(row.character);
    case AccountsModel::LeadPet:
        return toQString(row.leadPet);
    case AccountsModel::Map:
        return toQString(row.map);
    case AccountsModel::Job:
        return toQString(row.job);
    case AccountsModel::Cycles:
        // An account not in the game has run nothing yet.
        return row.signedIn ? QString::number(row.cycles) : QString();
    case AccountsModel::ExpPerHour:
        return toQString(row.expPerHour);
    case AccountsModel::Connection:
        return toQString(row.connection);
    case AccountsModel::LastLine:
        return toQString(row.lastLine);
    default:
        return {};
    }
}

} // namespace

// Keeps a reference to `rows`, which must outlive the model. The copy is filled at once, so the
// first notification is compared with what the table already shows.
AccountsModel::AccountsModel(const Value<std::vector<AccountRow>>& rows, QObject* parent)
    : QAbstractTableModel(parent), m_source(rows), m_rows(rows.get())
{
    connect(rows.notifier(), &Notifier::changed, this, [this] { take(); });
}

// Rows are matched by position, not by account. If A, B becomes A, C, the size is unchanged and
// only row 1 is rewritten and announced.
void AccountsModel::take()
{
    const std::vector<AccountRow>& rows = m_source.get();
    // Accounts come and go rarely: a change of the number of rows starts the table over.
    if (rows.size() != m_rows.size()) {
        beginResetModel();
        // The copy may change only between the begin and end calls, because attached views read
        // the new row count when the reset ends.
        m_rows = rows;
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i]) {
            continue;
        }
        // Stored before the signal goes out, since directly connected slots read the new values
        // from the model while it is emitted.
        m_rows[i] = rows[i];
        const int row = static_cast<int>(i);
        // The range includes both corners, so the last column is ColumnCount - 1, here 8.
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

int AccountsModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children in a flat table: only the invalid root index has rows, and likewise
    // columns.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int AccountsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AccountsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) {
        return {};
    }
    // The tooltip repeats the cell's text, so a line cut short in the last column can still be
    // read whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return cell(m_rows[static_cast<std::size_t>(index.row())], index.column());
    }
    if (role == Qt::TextAlignmentRole && index.column() == Cycles) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant AccountsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // The order must follow the Column enum, as the section number indexes this array directly.
    static const QString kHeaders[ColumnCount] = {
        QStringLiteral("账号"),      QStringLiteral("角色"), QStringLiteral("首位宠物"),
        QStringLiteral("地图"),      QStringLiteral("任务"), QStringLiteral("次数"),
        QStringLiteral("经验/小时"), QStringLiteral("连接"), QStringLiteral("最新纪录"),
    };
    return section >= 0 && section < ColumnCount ? kHeaders[section] : QVariant();
}

std::string AccountsModel::accountAt(int row) const
{
    // An invalid index has row -1, so it yields an empty string too.
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)].account
                                                             : std::string();
}

// `view` is held by reference and must outlive the window. The widgets and the model are children
// of the window, which deletes them.
AccountsOverview::AccountsOverview(AccountsView& view, QWidget* parent)
    : QWidget(parent), m_view(view), m_model(new AccountsModel(view.rows, this)), m_table(new QTableView(this)),
      m_open(new QPushButton(QStringLiteral("打开窗口"), this)),
      m_stop(new QPushButton(QStringLiteral("停止任务"), this)),
      m_signOut(new QPushButton(QStringLiteral("退出账号"), this)),
      m_forget(new QPushButton(QStringLiteral("忘记此账号"), this))
{
    setObjectName(QStringLiteral("账号总览"));
    setWindowTitle(QStringLiteral("账号总览"));
    m_table->setObjectName(QStringLiteral("账号列表"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // Every column as wide as its texts; the newest run-log line takes what is left and is cut
    // short at its end.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(AccountsModel::LastLine, QHeaderView::Stretch);
    m_table->setWordWrap(false);
    m_open->setObjectName(QStringLiteral("按钮_打开窗口"));
    m_stop->setObjectName(QStringLiteral("按钮_停止任务"));
    m_signOut->setObjectName(QStringLiteral("按钮_退出账号"));
    m_forget->setObjectName(QStringLiteral("按钮_忘记此账号"));
    m_forget->setToolTip(QStringLiteral("退出这个账号并删除它保存的自动登录；它的历史记录保留"));
    auto* stopAll = new QPushButton(QStringLiteral("全部停止"), this);
    stopAll->setObjectName(QStringLiteral("按钮_全部停止"));
    auto* add = new QPushButton(QStringLiteral("添加账号"), this);
    add->setObjectName(QStringLiteral("按钮_添加账号"));
    auto* end = new QPushButton(QStringLiteral("退出程序"), this);
    end->setObjectName(QStringLiteral("按钮_退出程序"));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {m_open, m_stop, m_signOut, m_forget, stopAll, add}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(end);
    auto* progress = new QLabel(this);
    progress->setObjectName(QStringLiteral("标签_登录进度"));
    bindValue(m_view.signInProgress, progress, [](QLabel* label, const std::string& text) {
        label->setText(toQString(text));
        // A hidden label takes no room in the layout, so the table moves up when there is no
        // progress text.
        label->setVisible(!text.empty());
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(progress);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
    resize(1100, 360);

    AccountsEvents* events = &m_view.events;
    // The account is looked up when the button is clicked, not when the connection is made.
    connect(m_open, &QPushButton::clicked, this,
            [this, events] { emit events->openWindowRequested(selectedAccount()); });
    connect(m_stop, &QPushButton::clicked, this, [this, events] { emit events->stopJobRequested(selectedAccount()); });
    connect(m_signOut, &QPushButton::clicked, this,
            [this, events] { emit events->signOutRequested(selectedAccount()); });
    connect(m_forget, &QPushButton::clicked, this, [this, events] { emit events->forgetRequested(selectedAccount()); });
    // These three requests concern no single account, so the click is passed straight on as the
    // signal.
    connect(stopAll, &QPushButton::clicked, events, &AccountsEvents::stopAllRequested);
    connect(add, &QPushButton::clicked, events, &AccountsEvents::addAccountRequested);
    connect(end, &QPushButton::clicked, events, &AccountsEvents::endProgramRequested);
    // Uses the row that was hit, independent of the selection and of whether the open button is
    // enabled.
    connect(m_table, &QTableView::doubleClicked, this, [this, events](const QModelIndex& index) {
        emit events->openWindowRequested(m_model->accountAt(index.row()));
    });
    // Must come after setModel, which gives the table a new selection model.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
    // A reset clears the selection without emitting selectionChanged, so it needs its own
    // connection.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { updateButtons(); });
    // An account can sign in or its job can end while the selection stays the same.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { updateButtons(); });
    updateButtons();
}

std::string AccountsOverview::selectedAccount() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // With single selection of whole rows the list holds at most one entry.
    return rows.isEmpty() ? std::string() : m_model->accountAt(rows.front().row());
}

// Finds the flags by account number in the source rows. For a selected account that is signed in
// but has no active job, open, sign out and forget are enabled and stop is disabled.
void AccountsOverview::updateButtons()
{
    const std::string account = selectedAccount();
    bool active = false;
    bool signedIn = false;
    for (const AccountRow& row : m_view.rows.get()) {
        active = active || (row.account == account && row.jobActive);
        signedIn = signedIn || (row.account == account && row.signedIn);
    }
    m_open->setEnabled(signedIn);
    m_signOut->setEnabled(signedIn);
    // Needs only a selection, so an account that is not signed in can be forgotten too.
    m_forget->setEnabled(!account.empty());
    m_stop->setEnabled(active);
}

void AccountsOverview::closeEvent(QCloseEvent* event)
{
    // Qt hides the window only after this handler returns, so directly connected slots of
    // overviewClosed still find it visible.
    event->accept();
    emit m_view.events.overviewClosed();
}

} // namespace tavrel
