// The script runtime beside a reference engine: every expression of the
// table (script_table/expressions.txt) is played in a game made by the
// game-data builder (`code create js { ... }`) through Orvane, and the same
// program runs in Node.js; both print one line a row, `typeof` and the text
// of its value, or what it threw. A line that differs must be listed in
// script_table/differences.txt under the runner's stated departure it
// comes from, with the line the runner prints; a listed row that no longer
// differs, or prints something else, fails too. Both run with TZ=UTC.

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "e2e_support.h"

namespace script_table_e2e_test {

namespace {

using namespace e2e;

// The build must define RUNNER_SCRIPT_TABLE_DIR as a string literal naming the folder that holds
// both text files.
const std::string kTableDir = RUNNER_SCRIPT_TABLE_DIR;

// One expression of the table. Its index in the vector is the number N of its "@N: " output line;
// `line` is its 1-based place in the file and serves the failure messages alone.
struct Row {
    std::string expression;
    int line = 0;
};

std::vector<Row> ReadTable(const std::string& path)
{
    std::vector<Row> rows;
    // A file that cannot be opened yields no rows, which the test's first assertion turns into a
    // failure instead of an empty pass.
    std::ifstream in(path);
    std::string line;
    // Skipped lines are counted too, so a reported number matches the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        rows.push_back({line, number});
    }
    return rows;
}

// One accepted departure. ReadDifferences keys it by its expression, which must equal the table's
// text exactly, spaces included.
struct Difference {
    std::string group;   // the stated departure it comes from
    std::string runner;  // the line the runner prints
    int line = 0;
};

// Four characters long: the `arrow + 4` in ReadDifferences depends on that length and must change
// with it.
constexpr const char* kArrow = " => ";

// "## departure" opens a group; "EXPRESSION => RUNNER LINE" lists a row of
// the table under it; "#" lines and blank lines are comments.
std::map<std::string, Difference> ReadDifferences(const std::string& path, std::vector<std::string>* problems)
{
    std::map<std::string, Difference> out;
    std::ifstream in(path);
    std::string line, group;
    for (int number = 1; std::getline(in, line); ++number) {
        // Tested before the comment check below, since a group heading begins with '#' as well and
        // would otherwise be skipped.
        if (line.rfind("## ", 0) == 0) {
            group = line.substr(3);
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        // The first arrow splits the line, so the runner's text may itself hold " => ", but a
        // listed expression may not.
        const size_t arrow = line.find(kArrow);
        const std::string where = "differences.txt:" + std::to_string(number) + ": ";
        if (arrow == std::string::npos) {
            problems->push_back(where + "no \" => \" between the expression and the runner's line");
        } else if (group.empty()) {
            // The insertion happens inside this condition. A repeated expression keeps its first
            // entry, and the repeat is reported as a problem.
            problems->push_back(where + "an entry before the first \"## departure\" line");
        } else if (!out.emplace(line.substr(0, arrow), Difference{group, line.substr(arrow + 4), number}).second) {
            problems->push_back(where + "listed twice");
        }
    }
    return out;
}

// The program both engines run: each row prints "@N: LINE".
std::string Program(const std::vector<Row>& rows, size_t first)
{
    // The helpers keep each row on a single output line: __show turns newlines into a visible \n,
    // and __thrown guards against a thrown value whose own conversion to text throws.
    std::string text =
        "function __show(i, s) {\n"
        "  if (s.indexOf(\"\\n\") >= 0) s = s.split(\"\\n\").join(\"\\\\n\");\n"
        "  show_debug_message(\"@\" + i + \": \" + s);\n"
        "}\n"
        "function __text(v) { return typeof v + \" \" + String(v); }\n"
        "function __thrown(e) {\n"
        "  try { return \"throws \" + String(e); } catch (x) { return \"throws a value without a text\"; }\n"
        "}\n";
    // Rows keep their table index even when `first` is above 0, so lines from a replayed game land
    // under the right numbers. Each row has its own try, so one that throws does not stop those
    // after it.
    for (size_t i = first; i < rows.size(); ++i) {
        const std::string n = std::to_string(i);
        // For example, row 3 holding 1+1 prints "@3: number 2".
        text += "try { __show(" + n + ", __text(" + rows[i].expression + ")); } catch (e) { __show(" + n +
                ", __thrown(e)); }\n";
    }
    return text + "game_end();\n";
}

// The rows' lines by row number.
std::map<size_t, std::string> RowLines(const std::string& output)
{
    std::map<size_t, std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // The shortest line that can count is "@0: ", four characters; other console output is
        // passed over.
        if (line.size() < 4 || line[0] != '@') continue;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        char* end = nullptr;
        const unsigned long n = std::strtoul(line.c_str() + 1, &end, 10);
        // The digits must run right up to the colon: "@12: number 3" gives row 12, while "@12x:
        // number 3" is ignored.
        if (end != line.c_str() + colon) continue;
        // emplace keeps the first line seen for a number, so a later look-alike cannot replace it.
        lines.emplace(n, line.substr(colon + 2));
    }
    return lines;
}

std::string NodeProgram()
{
    // Some systems install the program under the second name. The shell's `command -v` prints a
    // path when it finds one and nothing otherwise.
    for (const char* name : {"node", "nodejs"}) {
        const std::string command = std::string("command -v ") + name + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) continue;
        char path[4096] = {};
        const bool found = std::fgets(path, sizeof path, pipe) != nullptr;
        pclose(pipe);
        if (!found) continue;
        std::string p(path);
        while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
        if (!p.empty()) return p;
    }
    return {};
}

class ScriptTable : public Orvane {
protected:
    // The rows as the runner prints them: a row that ends the game is
    // noted so, and the game is played again from the row after it.
    std::map<size_t, std::string> PlayRows(const std::vector<Row>& rows, std::string* consoles)
    {
        std::map<size_t, std::string> lines;
        size_t first = 0;
        // This ends because `next` is never below `first`, so each further game starts at least
        // one row later.
        while (first < rows.size()) {
            const std::string description =
                "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
                "code create js {\n" +
                Program(rows, first) + "}\n";
            const std::string path = WriteDescription("game", description);
            std::string console;
            // Temporary and saved data stay under the test's root, and the time zone matches the
            // one given to Node.js.
            const int exitCode = console_tool::RunWithConsole(
                ORVANE_PATH, {"-game", path},
                {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(), "TZ=UTC"},
                [&](const std::string& text) { console += text; });
            *consoles += console;
            const std::map<size_t, std::string> played = RowLines(console);
            lines.insert(played.begin(), played.end());
            // The first row without a line is taken as the one that ended the game. If rows 0 to 3
            // printed and row 4 did not, row 4 gets the note below and the next game starts at row
            // 5.
            size_t next = first;
            while (next < rows.size() && played.count(next) != 0) ++next;
            if (next == rows.size()) break;
            lines[next] = "ends the game (exit code " + std::to_string(exitCode) + ")";
            first = next + 1;
        }
        return lines;
    }

    std::map<size_t, std::string> ReferenceRows(const std::vector<Row>& rows, std::string* output)
    {
        const std::string node = NodeProgram();
        if (node.empty()) {
            ADD_FAILURE() << "Node.js is not installed (scripts/install-deps.sh installs Debian's nodejs)";
            return {};
        }
        const fs::path script = root / "reference.js";
        std::ofstream(script) << "function show_debug_message(s) { process.stdout.write(String(s) + \"\\n\"); }\n"
                                 "function game_end() {}\n"
                              << Program(rows, 0);
        // Error output is merged in so that a failing script's message appears in the test's
        // report.
        const std::string command = "TZ=UTC '" + node + "' '" + script.string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "could not run " << command;
            return {};
        }
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
        // The pipe is read to its end before this call, so the child cannot block on a full pipe
        // while it is waited for.
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << *output;
        return RowLines(*output);
    }
};

TEST_F(ScriptTable, EveryRowPrintsWhatTheReferenceEnginePrintsOrAStatedDeparture)
{
    const std::vector<Row> rows = ReadTable(kTableDir + "/expressions.txt");
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> problems;
    std::map<std::string, Difference> listed = ReadDifferences(kTableDir + "/differences.txt", &problems);

    std::string consoles, reference;
    const std::map<size_t, std::string> runner = PlayRows(rows, &consoles);
    const std::map<size_t, std::string> node = ReferenceRows(rows, &reference);
    // The loop below reads node.at(i) for each row, so a short reference output must stop the test
    // here.
    ASSERT_EQ(node.size(), rows.size()) << "the reference engine did not print every row:\n" << reference;

    std::set<std::string> seen;
    std::string unlisted;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::string where = "expressions.txt:" + std::to_string(row.line) + ": " + row.expression + "\n";
        // Differences are keyed by expression, so a row given twice would share a single entry.
        if (!seen.insert(row.expression).second) problems.push_back(where + "  the table holds this row twice");
        auto r = runner.find(i);
        const std::string ours = r == runner.end() ? "<no line>" : r->second;
        const std::string theirs = node.at(i);
        auto entry = listed.find(row.expression);
        if (ours == theirs) {
            if (entry != listed.end())
                problems.push_back(where + "  listed under \"" + entry->second.group +
                                   "\", but both print: " + ours + "\n  (remove it from differences.txt)");
            continue;
        }
        if (entry == listed.end()) {
            problems.push_back(where + "  runner:    " + ours + "\n  reference: " + theirs);
            // Collected in the file's own format, ready to be placed under a "## " heading.
            unlisted += row.expression + kArrow + ours + "\n";
        } else if (entry->second.runner != ours) {
            problems.push_back(where + "  listed under \"" + entry->second.group + "\" as printing: " +
                               entry->second.runner + "\n  runner now:  " + ours + "\n  reference:   " + theirs);
        }
    }
    // Catches entries left behind after their row was changed or removed from the table.
    for (const auto& [expression, difference] : listed)
        if (seen.count(expression) == 0)
            problems.push_back("differences.txt:" + std::to_string(difference.line) + ": " + expression +
                               "\n  is no row of the table");

    // Problems are gathered and reported together, so one run shows them all.
    std::string report;
    for (const std::string& p : problems) report += p + "\n";
    EXPECT_TRUE(problems.empty()) << report
                                  << (unlisted.empty() ? "" : "\nUnlisted differences, as differences.txt lists them:\n" +
                                                                  unlisted)
                                  << "\nThe runner's console:\n"
                                  << consoles;
}

} // namespace

} // namespace script_table_e2e_test
