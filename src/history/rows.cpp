/*
 * Converts records to table columns and back. One fields() listing per record type drives all of
 * it: makeInfo takes the column names, columnValues the values to store, and readRecord assigns
 * the members from a query row. Because they walk the same listing, names, values and read
 * positions stay in step. The toColumn and fromColumn overloads pick the conversion by member
 * type: text, enum code or integer.
 */
#include "history/rows.h"

#include "core/gbk.h"

#include <concepts>
#include <type_traits>

namespace tavrel::history {

namespace {

// Each record's fields, named by their columns, defined once for writing and for reading: `f`
// is called with the column name and a reference to the member.
template <class R, class F> void petFields(const QString& prefix, R& pet, F&& f)
{
    // The prefix tells the pets of one row apart: "fighter_" gives fighter_name, "lead_" gives
    // lead_name.
    f(prefix + QStringLiteral("name"), pet.name);
    f(prefix + QStringLiteral("species"), pet.speciesNo);
    f(prefix + QStringLiteral("level_before"), pet.levelBefore);
    f(prefix + QStringLiteral("exp_before"), pet.expBefore);
    f(prefix + QStringLiteral("next_level_exp"), pet.nextLevelExpBefore);
    f(prefix + QStringLiteral("level_after"), pet.levelAfter);
    f(prefix + QStringLiteral("exp_after"), pet.expAfter);
}

// R is deduced const when writing and non-const when reading, so removing const lets one listing
// serve both. The constraint alone tells the overloads apart, as their signatures are the same.
template <class R, class F>
requires std::same_as<std::remove_const_t<R>, BattleRecord>
void fields(R& r, F&& f)
{
    f(QStringLiteral("account"), r.account);
    f(QStringLiteral("start_ms"), r.start);
    f(QStringLiteral("end_ms"), r.end);
    f(QStringLiteral("map_id"), r.mapId);
    f(QStringLiteral("map_name"), r.mapName);
    f(QStringLiteral("monster_id"), r.monsterId);
    f(QStringLiteral("monster_name"), r.monsterName);
    f(QStringLiteral("mode"), r.mode);
    f(QStringLiteral("healing"), r.healing);
    petFields(QStringLiteral("fighter_"), r.fighter, f);
    petFields(QStringLiteral("lead_"), r.lead, f);
    f(QStringLiteral("ended_by"), r.endedBy);
}

template <class R, class F>
requires std::same_as<std::remove_const_t<R>, TempleRecord>
void fields(R& r, F&& f)
{
    f(QStringLiteral("account"), r.account);
    f(QStringLiteral("variant"), r.variant);
    f(QStringLiteral("start_ms"), r.start);
    f(QStringLiteral("end_ms"), r.end);
    // These match the names and order petFields gives for "lead_", but are written out, so a field
    // added there does not reach this table.
    f(QStringLiteral("lead_name"), r.lead.name);
    f(QStringLiteral("lead_species"), r.lead.speciesNo);
    f(QStringLiteral("lead_level_before"), r.lead.levelBefore);
    f(QStringLiteral("lead_exp_before"), r.lead.expBefore);
    f(QStringLiteral("lead_next_level_exp"), r.lead.nextLevelExpBefore);
    f(QStringLiteral("lead_level_after"), r.lead.levelAfter);
    f(QStringLiteral("lead_exp_after"), r.lead.expAfter);
    f(QStringLiteral("ended_by"), r.endedBy);
}

template <class R, class F>
requires std::same_as<std::remove_const_t<R>, AwardRecord>
void fields(R& r, F&& f)
{
    f(QStringLiteral("account"), r.account);
    f(QStringLiteral("at_ms"), r.at);
    f(QStringLiteral("project"), r.project);
    f(QStringLiteral("message"), r.message);
    f(QStringLiteral("coins"), r.coins);
    f(QStringLiteral("credits"), r.credits);
    f(QStringLiteral("stamina"), r.stamina);
    f(QStringLiteral("wisdom"), r.wisdom);
    f(QStringLiteral("charm"), r.charm);
}

template <class R, class F>
requires std::same_as<std::remove_const_t<R>, SessionEvent>
void fields(R& r, F&& f)
{
    f(QStringLiteral("account"), r.account);
    f(QStringLiteral("at_ms"), r.at);
    f(QStringLiteral("kind"), r.kind);
    f(QStringLiteral("detail"), r.detail);
}

template <class R, class F>
requires std::same_as<std::remove_const_t<R>, JobEvent>
void fields(R& r, F&& f)
{
    f(QStringLiteral("account"), r.account);
    f(QStringLiteral("at_ms"), r.at);
    f(QStringLiteral("job"), r.job);
    f(QStringLiteral("action"), r.action);
    f(QStringLiteral("reason"), r.reason);
    f(QStringLiteral("detail"), r.detail);
}

// The routine queries name these columns in their own SQL, so a renamed column must be changed
// there too.
template <class R, class F>
requires std::same_as<std::remove_const_t<R>, RoutineEvent>
void fields(R& r, F&& f)
{
    f(QStringLiteral("account"), r.account);
    f(QStringLiteral("at_ms"), r.at);
    f(QStringLiteral("run_ms"), r.run);
    f(QStringLiteral("action"), r.action);
    f(QStringLiteral("origin"), r.origin);
    f(QStringLiteral("step"), r.step);
    f(QStringLiteral("step_title"), r.stepTitle);
    f(QStringLiteral("cycles"), r.cycles);
    f(QStringLiteral("detail"), r.detail);
}

QVariant toColumn(const std::string& text)
{
    return toQString(text);
}

// Stored as the code and not the number, so enumerators can be reordered along with their table
// without changing what old rows mean.
template <class T>
requires std::is_enum_v<T> QVariant toColumn(T value)
{
    return QString::fromLatin1(code(value));
}

// int members and 64-bit times alike are bound as 64-bit integers.
template <class T>
requires std::is_integral_v<T> QVariant toColumn(T value)
{
    return QVariant::fromValue<qint64>(value);
}

void fromColumn(const QVariant& value, std::string& text)
{
    text = fromQString(value.toString());
}

template <class T>
requires std::is_enum_v<T>
void fromColumn(const QVariant& value, T& member)
{
    member = fromCode<T>(value.toString().toStdString());
}

// Null or text that is no number becomes 0, and the cast narrows the value for int members.
template <class T>
requires std::is_integral_v<T>
void fromColumn(const QVariant& value, T& member)
{
    member = static_cast<T>(value.toLongLong());
}

// The default record exists only because fields() needs an object to walk; its values are ignored.
// The time column must be the one timeOf() reads: end_ms for records with an end, at_ms for the
// others.
template <class R> TableInfo makeInfo(const char* table, const char* timeColumn)
{
    TableInfo info{QString::fromLatin1(table), QString::fromLatin1(timeColumn), {}};
    R record{};
    fields(record, [&](const QString& name, auto&) { info.columns << name; });
    return info;
}

} // namespace

// Built on the first call, which C++ makes safe across threads, and kept until the program ends,
// so the reference can be held. The entries must stand in Kind's order; a value outside them makes
// at() throw.
const TableInfo& tableOf(Kind kind)
{
    static const std::array<TableInfo, kKinds.size()> tables = {
        makeInfo<BattleRecord>("battles", "end_ms"), makeInfo<TempleRecord>("temple_runs", "end_ms"),
        makeInfo<AwardRecord>("awards", "at_ms"),    makeInfo<SessionEvent>("session_events", "at_ms"),
        makeInfo<JobEvent>("job_events", "at_ms"),   makeInfo<RoutineEvent>("routine_events", "at_ms"),
    };
    return tables.at(static_cast<std::size_t>(kind));
}

// Holds only while Kind lists its values in the order of Record's alternatives; a RoutineEvent,
// for one, has index 5.
Kind kindOf(const Record& record)
{
    return static_cast<Kind>(record.index());
}

// Battles and temple runs have an end and are dated by it; the other records have only `at`.
// Giving one of those a member named end would change its time here.
EpochMs timeOf(const Record& record)
{
    return std::visit(
        [](const auto& r) {
            if constexpr (requires { r.end; }) {
                return r.end;
            } else {
                return r.at;
            }
        },
        record);
}

// The lambda names its return type because it would otherwise return a copy, leaving a dangling
// reference. The result lives only as long as the record.
const std::string& accountOf(const Record& record)
{
    return std::visit([](const auto& r) -> const std::string& { return r.account; }, record);
}

// The values come in the order of tableOf(kind).columns, so they can be bound to that column list
// as they are.
QVariantList columnValues(const Record& record)
{
    QVariantList values;
    std::visit(
        [&](const auto& r) { fields(r, [&](const QString&, const auto& member) { values << toColumn(member); }); },
        record);
    return values;
}

// The query must stand on a row and select the kind's columns in tableOf() order. `first` is the
// position of the first of them, so other columns may come before: with 1, account is read from
// column 1 and the next field from 2.
Record readRecord(Kind kind, const QSqlQuery& query, int first)
{
    Record record;
    // Sets the variant to the right type before its fields are filled; a kind outside the list
    // would leave the default, a BattleRecord.
    switch (kind) {
    case Kind::Battle:
        record = BattleRecord{};
        break;
    case Kind::Temple:
        record = TempleRecord{};
        break;
    case Kind::Award:
        record = AwardRecord{};
        break;
    case Kind::SessionEvent:
        record = SessionEvent{};
        break;
    case Kind::JobEvent:
        record = JobEvent{};
        break;
    case Kind::RoutineEvent:
        record = RoutineEvent{};
        break;
    }
    int column = first;
    std::visit(
        [&](auto& r) { fields(r, [&](const QString&, auto& member) { fromColumn(query.value(column++), member); }); },
        record);
    return record;
}

} // namespace tavrel::history
