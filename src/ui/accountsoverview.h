#pragma once

#include "core/accountsview.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <vector>

class QPushButton;
class QTableView;

namespace tavrel {

// The rows of the accounts overview as a table model: a column per field of AccountRow. A change
// of the rows updates only the rows that changed, so a hundred accounts cost a hundred cells' worth
// of drawing only when they all change.
class AccountsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Account, Character, LeadPet, Map, Job, Cycles, ExpPerHour, Connection, LastLine, ColumnCount };

    explicit AccountsModel(const Value<std::vector<AccountRow>>& rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The account number of a row; empty outside the rows.
    std::string accountAt(int row) const;

private:
    void take();

    const Value<std::vector<AccountRow>>& m_source;
    std::vector<AccountRow> m_rows;
};

// The accounts overview window (账号总览): a row per signed-in account and what the player may do
// with them: open an account's main window (also by a double click on its row), stop its job, sign
// it out, stop every job, add an account, and end the program.
class AccountsOverview final : public QWidget {
    Q_OBJECT
public:
    explicit AccountsOverview(AccountsView& view, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The account of the selected row; empty when none is selected.
    std::string selectedAccount() const;
    void updateButtons();

    AccountsView& m_view;
    AccountsModel* m_model;
    QTableView* m_table;
    QPushButton* m_open;
    QPushButton* m_stop;
    QPushButton* m_signOut;
    QPushButton* m_forget;
};

} // namespace tavrel
