// The production record on SQLite and on PostgreSQL alike: tables made and versioned, chips
// kept whole, serial numbers that are never handed out twice (not after a failed chip, a killed
// station or by another station at the same time), and the counts per day and writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <set>

#include "pg_cluster.h"
#include "production/record_location.h"
#include "production/store.h"

namespace {

using core::Ending;
using production::ChipRecord;
using production::Filter;
using testing::HasSubstr;

constexpr auto kDeadline = std::chrono::seconds(30);

// One record of its own per test: a SQLite file in a fresh folder, or a fresh PostgreSQL
// cluster; `raw_` reaches it past the store.
enum class Backend { SQLite, PostgreSQL };
void PrintTo(Backend b, std::ostream* out) {  // names the ctest entries
    *out << (b == Backend::SQLite ? "SQLite" : "PostgreSQL");
}

class Record : public testing::TestWithParam<Backend> {
  protected:
    bool Postgres() const { return GetParam() == Backend::PostgreSQL; }
    void SetUp() override {
        raw_ = QSqlDatabase::addDatabase(Postgres() ? "QPSQL" : "QSQLITE", "raw");
        url_ = folder_.path().toStdString() + "/production.db";
        if (Postgres()) {
            if (!testing_pg::Cluster::Installed())
                GTEST_SKIP() << "no PostgreSQL server in /usr/lib/postgresql (scripts/setup)";
            std::string why;
            cluster_ = testing_pg::Cluster::Start(why);
            ASSERT_TRUE(cluster_) << why;
            url_ = cluster_->Url("postgres");
            raw_.setHostName(QString::fromStdString(cluster_->Folder()));
            raw_.setUserName("writer");
        }
        raw_.setDatabaseName(Postgres() ? QString("postgres") : QString::fromStdString(url_));
        ASSERT_TRUE(raw_.open());
    }
    void TearDown() override {
        raw_.close();
        raw_ = QSqlDatabase();
        QSqlDatabase::removeDatabase("raw");
    }

    std::unique_ptr<production::Store> Open() {
        auto store = production::OpenRecord(url_, {kDeadline});
        EXPECT_TRUE(store) << store.why;
        return store ? std::move(*store.value) : nullptr;
    }

    // The first value of a statement run past the store.
    std::string Sql(const QString& statement) {
        QSqlQuery q(raw_);
        EXPECT_TRUE(q.exec(statement)) << q.lastError().text().toStdString();
        return q.next() ? q.value(0).toString().toStdString() : std::string();
    }

    // Runs production_recorder with these arguments after the record's URL.
    std::unique_ptr<QProcess> Recorder(QStringList args) {
        auto p = std::make_unique<QProcess>();
        args.prepend(QString::fromStdString(url_));
        p->start(RECORDER, args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    QTemporaryDir folder_;
    std::unique_ptr<testing_pg::Cluster> cluster_;
    std::string url_;
    QSqlDatabase raw_;
};

INSTANTIATE_TEST_SUITE_P(Backends, Record, testing::Values(Backend::SQLite, Backend::PostgreSQL));

ChipRecord Chip(std::string time, std::string writer, Ending result) {
    ChipRecord c;
    c.timeUtc = std::move(time);
    c.writerName = std::move(writer);
    c.result = result;
    return c;
}

TEST_P(Record, TablesAreMadeOnFirstUseAndANewerVersionIsRefused) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Open());  // the second opening finds them made
    EXPECT_EQ(Sql("SELECT version FROM schema_version"), "1");
    Sql("UPDATE schema_version SET version = 2");
    const auto refused = production::OpenRecord(url_);
    EXPECT_FALSE(refused);
    EXPECT_THAT(refused.why,
                HasSubstr("tables are of version 2, newer than this program knows (1)"));
}

TEST_P(Record, AChipComesBackWithEveryFieldAndFiltersPickIt) {
    auto store = Open();
    ASSERT_TRUE(store);
    const auto number = store->TakeSerial({"SN-", 7, 1});
    ASSERT_TRUE(number) << number.why;
    // clang-format off
    ChipRecord full{0, "2024-05-01T08:30:00.125Z", "line-3 \xC3\xBC", "hid:/dev/hidraw3", "A1\"B,2",
                    "CV51D32", 51, "/p/line'one.qrx", 0xBEEF, std::string(64, 'a'), "SN-",
                    *number.value, {{"Erase", Ending::kPassed, 120},
                    {"Program", Ending::kFailed, 800}, {"Verify", Ending::kNotStarted, 0}},
                    Ending::kFailed, 1234, "4.0"};
    // clang-format on
    ASSERT_TRUE(store->Append(full).passed());
    const ChipRecord bare = Chip("2024-05-02T00:00:00.000Z", "vwriter:/run/w2", Ending::kPassed);
    ASSERT_TRUE(store->Append(bare).passed());

    const auto all = store->List({});
    ASSERT_TRUE(all) << all.why;
    ASSERT_EQ(all.value->size(), 2u);
    EXPECT_EQ(*number.value, 7u);
    full.id = (*all.value)[0].id;
    EXPECT_EQ((*all.value)[0], full);
    EXPECT_FALSE((*all.value)[1].serial);
    EXPECT_GT((*all.value)[1].id, full.id);

    const struct {
        Filter filter;
        std::vector<std::string> writers;
    } kCases[] = {
        {{"2024-05-01T08:30:00.125Z", {}, {}}, {"hid:/dev/hidraw3", "vwriter:/run/w2"}},
        {{"2024-05-01T08:30:00.126Z", {}, {}}, {"vwriter:/run/w2"}},
        {{{}, 7u, {}}, {"hid:/dev/hidraw3"}},
        {{{}, 8u, {}}, {}},
        {{{}, {}, "A1\"B,2"}, {"hid:/dev/hidraw3"}},
        {{{}, {}, "vwriter:/run/w2"}, {"vwriter:/run/w2"}},
        {{"2024-05-02T00:00:00.000Z", 7u, {}}, {}},
    };
    for (const auto& c : kCases) {
        const auto listed = store->List(c.filter);
        ASSERT_TRUE(listed) << listed.why;
        std::vector<std::string> writers;
        for (const auto& chip : *listed.value) writers.push_back(chip.writerName);
        EXPECT_EQ(writers, c.writers) << c.filter.sinceUtc << " " << c.filter.writer;
    }
}

TEST_P(Record, NumbersAreNeverHandedOutTwice) {
    auto store = Open();
    ASSERT_TRUE(store);
    const struct {
        production::SerialSequence sequence;
        std::int64_t expected;  // -1: refused
    } kTakes[] = {
        {{"A", 10, 5}, 10},        {{"A", 10, 5}, 15},
        {{"A", 3, 5}, 20},     // a lower start continues after the numbers taken
        {{"A", 100, 1}, 100},  // a higher one starts there
        {{"B", 1, 1}, 1},      // another string counts apart
        {{"A", 1, 0}, -1},         {{"C", 0xFFFFFFFE, 1}, 0xFFFFFFFE},
        {{"C", 1, 1}, 0xFFFFFFFF}, {{"C", 1, 1}, -1},  // used up
    };
    for (const auto& t : kTakes) {
        const auto n = store->TakeSerial(t.sequence);
        EXPECT_EQ(n ? std::int64_t(*n.value) : -1, t.expected)
            << t.sequence.name << " from " << t.sequence.start << ": " << n.why;
    }
    ChipRecord chip = Chip("2024-05-01T08:00:00.000Z", "w", Ending::kFailed);
    chip.sequence = "A";
    chip.serial = 15;
    EXPECT_TRUE(store->Append(chip).passed());
    EXPECT_THAT(store->Append(chip).why(), HasSubstr("serial number 15 of 'A' is already on chip"));
    chip.serial = 16;
    EXPECT_THAT(store->Append(chip).why(), HasSubstr("serial number 16 of 'A' was not taken"));
    store.reset();
    const auto after = Open()->TakeSerial({"A", 1, 1});
    EXPECT_EQ(after.value, 101u) << after.why;
}

TEST_P(Record, StatsCountChipsPerDayAndWriter) {
    auto store = Open();
    ASSERT_TRUE(store);
    for (const auto& chip : {Chip("2024-05-02T09:00:00.000Z", "w1", Ending::kNotStarted),
                             Chip("2024-05-01T23:59:59.999Z", "w2", Ending::kPassed),
                             Chip("2024-05-01T08:00:00.000Z", "w1", Ending::kPassed),
                             Chip("2024-05-01T09:00:00.000Z", "w1", Ending::kFailed)}) {
        ASSERT_TRUE(store->Append(chip).passed());
    }
    const auto stats = store->Stats();
    ASSERT_TRUE(stats) << stats.why;
    std::vector<std::string> rows;
    for (const auto& r : *stats.value) {
        rows.push_back(r.day + " " + r.writer + " " + std::to_string(r.chips) + " " +
                       std::to_string(r.passed) + " " + std::to_string(r.failed));
    }
    EXPECT_THAT(rows, testing::ElementsAre("2024-05-01 w1 2 1 1", "2024-05-01 w2 1 1 0",
                                           "2024-05-02 w1 1 0 0"));
}

TEST_P(Record, AStationKilledWhileRecordingLosesNoChipAndNoNumber) {
    ASSERT_TRUE(Open());  // the tables exist before the station starts
    auto recorder = Recorder({"100000", "--fail-every", "5"});
    std::set<std::int64_t> taken, recorded;  // as the station said
    auto read = [&] {
        while (recorder->canReadLine()) {
            const QString line = QString::fromUtf8(recorder->readLine()).trimmed();
            (line.startsWith("taken") ? taken : recorded).insert(line.section(' ', 1).toLongLong());
        }
    };
    while (recorded.size() < 40 && recorder->waitForReadyRead(20000)) read();
    recorder->kill();
    ASSERT_TRUE(recorder->waitForFinished());
    read();
    ASSERT_GE(recorded.size(), 40u) << recorder->readAllStandardError().toStdString();

    if (!Postgres()) {
        EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");
    }
    auto store = Open();
    ASSERT_TRUE(store);
    const auto listed = store->List({});
    ASSERT_TRUE(listed) << listed.why;
    std::set<std::int64_t> kept;
    for (const auto& chip : *listed.value) kept.insert(chip.serial.value_or(0));
    EXPECT_TRUE(std::includes(kept.begin(), kept.end(), recorded.begin(), recorded.end()));
    const auto next = store->TakeSerial({"LINE", 1, 1});
    ASSERT_TRUE(next) << next.why;
    EXPECT_GT(*next.value, *taken.rbegin());
}

TEST_P(Record, TwoStationsShareOneSequenceWithoutDuplicateOrGap) {
    ASSERT_TRUE(Open());
    const QStringList args = {"1000", "--start", "5000", "--fail-every", "7"};
    auto one = Recorder(args);
    auto two = Recorder(args);
    for (auto* p : {one.get(), two.get()}) {
        ASSERT_TRUE(p->waitForFinished(240000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const auto listed = Open()->List({});
    ASSERT_TRUE(listed) << listed.why;
    std::vector<std::int64_t> numbers;
    int failed = 0;
    for (const auto& chip : *listed.value) {
        numbers.push_back(chip.serial.value_or(0));
        failed += chip.result == Ending::kFailed;
    }
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), 2000u);
    EXPECT_EQ(numbers.front(), 5000);
    EXPECT_EQ(numbers.back(), 6999);  // 2,000 numbers in 2,000 places: no duplicate, no gap
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(failed, 2 * 142);
}

TEST(RecordLocation, UrlsNameTheRecord) {
    const struct {
        const char* url;
        const char* where;  // or the refusal's words
    } kCases[] = {
        {"none", "none"},
        {"sqlite:/a/b.db", "/a/b.db"},
        {"line.db", "line.db"},
        {"postgresql://op:s%40cret@db.line:5433/prod", "postgresql://op@db.line:5433/prod"},
        {"postgres:///prod?host=/run/pg&port=6000&sslmode=disable",
         "postgresql://:6000/prod?host=/run/pg"},
        {"postgresql://h/prod?user=x", "parameter 'user' is not one"},
        {"postgresql://h/prod?port=70000", "port=70000 is no port"},
        {"postgresql://h/a/b", "holds a '/'"},
        {"mysql://h/prod", "'mysql' is not a kind of record"},
        {"sqlite:", "names no file"},
    };
    for (const auto& c : kCases) {
        const auto at = production::ParseRecordUrl(c.url);
        EXPECT_THAT(at ? at.value->Where() : at.why, HasSubstr(c.where)) << c.url;
    }
    EXPECT_EQ(production::ParseRecordUrl(kCases[3].url).value->password, "s@cret");
}

TEST(RecordOpen, TheDefaultIsAWriteAheadLogUnderTheDataHome) {
    ASSERT_TRUE(production::OpenRecord(""));
    const std::string path = std::string(getenv("XDG_DATA_HOME")) + "/cv51-writer/production.db";
    auto raw = QSqlDatabase::addDatabase("QSQLITE", "default");
    raw.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(raw.open());
    QSqlQuery q(raw);
    ASSERT_TRUE(q.exec("PRAGMA journal_mode") && q.next());
    EXPECT_EQ(q.value(0).toString(), "wal");
}

TEST(RecordOpen, NoneKeepsNothingAndSoGivesNoNumbers) {
    auto none = production::OpenRecord("none");
    ASSERT_TRUE(none);
    EXPECT_THAT((*none.value)->TakeSerial({}).why, HasSubstr("--record none keeps none"));
    EXPECT_TRUE((*none.value)->Append({}).passed());
}

}  // namespace
