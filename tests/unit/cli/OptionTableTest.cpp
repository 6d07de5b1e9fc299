// The man page and the bash completion name the options of velta's option table, no more.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "Cli.h"
#include "OptionTable.h"
#include "Parameters.h"

namespace {

// A file that cannot be opened gives an empty string and no error; the man page tests notice it
// when their section heading is not found.
std::string Source(const std::string& path) {
    std::ifstream in(std::string(VELTA_SOURCE_DIR_PATH) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. An empty search text would match without end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::set<std::string> NamesOf(const std::string& command) {
    std::set<std::string> names;
    for (const cli::OptionSpec* o : cli::OptionsOf(command))
        names.insert("--" + std::string(o->name));
    return names;
}

TEST(OptionTable, ManPageDescribesEveryOptionAndNoOther) {
    const std::string page = Source("packaging/velta.1");
    const auto from = page.find(".SH OPTIONS");
    ASSERT_NE(from, std::string::npos);
    // The section ends at the next ".SH". If it is the last one, find gives npos, and the
    // oversized length makes substr run to the end of the page.
    const std::string section = page.substr(from, page.find(".SH", from + 1) - from);
    // Each option is a tagged paragraph: ".TP" and then ".B \-\-name" or ".BI \-\-name ...".
    std::set<std::string> documented;
    // Parsed by hand: GCC 12 warns inside std::regex under the sanitizers.
    std::istringstream lines(section);
    std::string line, previous;
    while (std::getline(lines, line)) {
        for (const std::string prefix : {".B \\-\\-", ".BI \\-\\-"}) {
            // rfind with position 0 only tests the start of the line. The continue belongs to the
            // loop over prefixes, so previous is still updated below.
            if (previous != ".TP" || line.rfind(prefix, 0) != 0)
                continue;
            std::string name = "--";
            for (std::size_t i = prefix.size(); i < line.size(); ++i) {
                // A dash inside a name is escaped in the page too: "allow\-repeat" is read as
                // "allow-repeat". The extra step skips the second character of the pair.
                if (line.compare(i, 2, "\\-") == 0) {
                    name += '-';
                    ++i;
                } else if (line[i] >= 'a' && line[i] <= 'z') {
                    name += line[i];
                } else {
                    // The first other character, such as the space before an argument, ends the
                    // name.
                    break;
                }
            }
            documented.insert(name);
        }
        previous = line;
    }
    std::set<std::string> table;
    for (const cli::OptionSpec& o : cli::OptionTable()) table.insert("--" + std::string(o.name));
    // Comparing whole sets catches both an option the page leaves out and one that the table does
    // not have.
    EXPECT_EQ(documented, table);
}

// The man page gives each number the catalogue's range, as velta help keys does.
TEST(OptionTable, ManPageGivesEachNumberTheCataloguesRange) {
    const std::string page = Source("packaging/velta.1");
    const auto from = page.find(".SH KEYS");
    ASSERT_NE(from, std::string::npos);
    std::string keys = page.substr(from, page.find(".SH", from + 1) - from);
    keys = ReplaceAll(keys, "\\-", "-");
    std::string squashed;
    // Runs of white space shrink to one space, so a range that the page breaks over two lines is
    // still found as one text.
    for (char c : keys)
        if (!std::isspace(static_cast<unsigned char>(c)) || squashed.empty() ||
            squashed.back() != ' ')
            squashed += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    keys = squashed;
    using Parameters::Write;
    for (const auto& row : Parameters::All()) {
        if (row.write != Write::Word && row.write != Write::Tenths && row.write != Write::Station)
            continue;
        const std::string key(row.key);
        SCOPED_TRACE(key);
        const auto at = keys.find(key + " (");
        // A key that shares its range with others is followed by a comma, not a bracket. npos is
        // the largest value, so the min below takes whichever form was found.
        const auto listed = keys.find(key + ",");
        ASSERT_TRUE(at != std::string::npos || listed != std::string::npos) << keys;
        // "update_time (0 to 65535 s)", or "temperature_offset, humidity_offset (...)"
        const auto open = keys.find('(', std::min(at, listed));
        // The catalogue writes " .. " where the page has " to ". Only the text right after the
        // bracket is compared, so the page may add words after the range.
        const std::string range = ReplaceAll(Parameters::AcceptsText(row), " .. ", " to ");
        EXPECT_EQ(keys.compare(open + 1, range.size(), range), 0)
            << keys.substr(open, 40) << " vs " << range;
    }
}

TEST(OptionTable, BashCompletionOffersEachCommandItsOwnOptions) {
    const QString bash = QStandardPaths::findExecutable("bash");
    if (bash.isEmpty())
        GTEST_SKIP() << "no bash";
    // The completion's helpers from bash-completion, reduced to what the options need.
    std::string script =
        "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD;"
        " cur=${words[cword]}; prev=${words[cword-1]}; }\n"
        "compopt() { :; }\n_filedir() { :; }\n"
        "source '" +
        std::string(VELTA_SOURCE_DIR_PATH) + "/packaging/velta.bash-completion'\n";
    const std::vector<std::string> commands = cli::CommandNames();
    // Each command gets a command line of its own with the cursor on "--", word 2. COMPREPLY is
    // emptied first so that no offers carry over, and echo prints one line even when nothing is
    // offered.
    for (const std::string& c : commands)
        script += "COMP_WORDS=(velta " + c +
                  " --); COMP_CWORD=2; COMPREPLY=(); _velta; echo \"${COMPREPLY[*]}\"\n";
    QProcess p;
    p.start(bash, {"-c", QString::fromStdString(script)});
    ASSERT_TRUE(p.waitForFinished(10000));
    // Bash goes on after a failed source or an unknown command and tells of it only here, so this
    // check shows the cause before the sets differ.
    EXPECT_EQ(p.readAllStandardError().toStdString(), "");
    std::istringstream lines(p.readAllStandardOutput().toStdString());
    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        std::string line;
        // Lines come in the order of commands, so the two are read in step; a missing line ends
        // the test, as later ones would be matched to the wrong command.
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        std::set<std::string> offered;
        for (std::string w; words >> w;) offered.insert(w);
        EXPECT_EQ(offered, NamesOf(c));
    }
}

}  // namespace
