// scripts/busy-tests.sh on a tree of two tests of its own, one that passes
// and one that fails: a run passes only when tests ran and none failed, and
// a run that would run nothing is refused before anything starts.
#include <gtest/gtest.h>
#include <sched.h>

#include <QProcess>
#include <fstream>
#include <string>

#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The first processor this process may run on.
std::string FirstProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) return std::to_string(cpu);
  return "0";
}

TEST(BusyTests, PassesOnlyWhenTestsRanAndNoneFailedAndRefusesARunOfNothing) {
  testsupport::EnsureCoreApp();
  TempFolder tree;
  std::ofstream(tree.Dir + "/CTestTestfile.cmake") << "add_test(passes true)\nadd_test(fails false)\n";
  std::ofstream(tree.Dir + "/CMakeCache.txt") << "VISTAMON_SANITIZE:BOOL=OFF\n";
  const QString cpu = QString::fromStdString(FirstProcessor());
  const QString dir = QString::fromStdString(tree.Dir);
  struct Case {
    const char* what;
    QStringList args;
    QString core;  // CORE for the one-processor form
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"rounds", {"--cores", cpu, "--jobs", "1", "--rounds", "2", dir, "passes"}, {}, 0, "0 of 2 rounds failed"},
      {"a failure", {"--cores", cpu, "--jobs", "1", dir}, {}, 1, "1 of 1 rounds failed"},
      {"no round", {"--cores", cpu, "--rounds", "0", dir}, {}, 2, "whole numbers from 1"},
      {"no job", {"--cores", cpu, "--jobs", "0", dir}, {}, 2, "whole numbers from 1"},
      {"no test matched", {"--cores", cpu, dir, "nothing-by-this-name"}, {}, 2, "no test in"},
      {"no test matched on one processor", {dir, "nothing-by-this-name"}, cpu, 2, "no test in"},
      {"one processor", {dir, "passes"}, cpu, 0, "1 tests of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"CORES", "CORE", "TEST_JOBS", "ROUNDS"}) environment.remove(QString::fromLatin1(name));
    if (!c.core.isEmpty()) environment.insert(QStringLiteral("CORE"), c.core);
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), QStringList{QStringLiteral(VISTAMON_SOURCE_DIR "/scripts/busy-tests.sh")} + c.args);
    ASSERT_TRUE(script.waitForFinished(60000));
    const std::string said = script.readAll().toStdString();
    EXPECT_EQ(script.exitCode(), c.exitCode) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

}  // namespace
