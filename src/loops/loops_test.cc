/*
 * Runs the indexed search on small graphs and compares its log text and its loops with expected
 * values. Some expectations are written out by hand; others come from PlainLoopSearch run on the
 * same input. Both searches write to a sink: StringLog keeps the text and counts entries, while
 * FailingSink refuses after a set number to show where a search ends. The last tests cover the
 * report lines and a direct call of the plain validator.
 */
#include "loops/loops.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "loops/reference.h"

namespace loops {
namespace {

// Takes `capacity` entries, then refuses, as a console whose output failed.
class FailingSink : public LogSink {
 public:
  explicit FailingSink(int capacity) : capacity_(capacity) {}
  // The count goes up before the comparison, so the refused entry is counted too: with capacity 1
  // the second call makes `offered` 2 and returns false.
  bool WriteEntry(std::span<const std::string_view>) override {
    ++offered;
    return offered <= capacity_;
  }
  int offered = 0;

 private:
  int capacity_;
};

// Five path elements give 3 + 2 + 1 = 6 candidates, from starts 0, 1 and 2. From start 0, the 1 at
// position 3 repeats the start, and that failure also decides the longer candidate. From starts 1
// and 2 the walk breaks at 1 to 4, since node 1 links to 2 and 3 alone.
TEST(GetAllValidLoops, WorkedExample) {
  const graph::NodeList nodes = {{1, {2, 3}}, {2, {3}}, {3, {1}}, {4, {1}}};
  const graph::Path path = {1, 2, 3, 1, 4};
  StringLog sink;
  const LoopList loops = getAllValidLoops(nodes, path, sink);
  EXPECT_EQ(sink.text,
            "Testing Path: 1 2 3 1 \nIs A Good Loop \n\n"
            "Testing Path: 1 2 3 1 1 \nPoint was used more then 1 time\n\n"
            "Testing Path: 1 2 3 1 4 1 \nPoint was used more then 1 time\n\n"
            "Testing Path: 2 3 1 2 \nIs A Good Loop \n\n"
            "Testing Path: 2 3 1 4 2 \n"
            "path list is not a complete / viable line to make a cicle\n\n"
            "Testing Path: 3 1 4 3 \n"
            "path list is not a complete / viable line to make a cicle\n\n");
  EXPECT_EQ(sink.entries, 6);
  EXPECT_EQ(loops, (LoopList{{1, 2, 3, 1}, {2, 3, 1, 2}}));
  EXPECT_EQ(generate_full_list_to_output(loops),
            "List of loops:\n"
            " \xE2\x80\xA2 Loop (1, 2, 3, 1) is a cycle\n"
            " \xE2\x80\xA2 Loop (2, 3, 1, 2) is a cycle\n");
}

struct SearchCase {
  const char* name;
  graph::NodeList nodes;
  graph::Path path;
  std::string log;
  LoopList loops;
};

// Several cases pin which failure wins. In "start comes back", the candidate 1 2 1 1 stands on a
// repeated 1 that has no link to itself either; the repeat is reported because it is tested before
// the link.
TEST(GetAllValidLoops, EdgeCases) {
  const SearchCase cases[] = {
      {"empty path", {{1, {2}}}, {}, "", {}},
      {"two elements", {{1, {2}}, {2, {1}}}, {1, 2}, "", {}},
      {"three elements, one candidate",
       {{1, {2}}, {2, {3}}, {3, {1}}},
       {1, 2, 3},
       "Testing Path: 1 2 3 1 \nIs A Good Loop \n\n",
       {{1, 2, 3, 1}}},
      {"start comes back",
       {{1, {2}}, {2, {1}}},
       {1, 2, 1, 3},
       "Testing Path: 1 2 1 1 \nPoint was used more then 1 time\n\n"
       "Testing Path: 1 2 1 3 1 \nPoint was used more then 1 time\n\n"
       "Testing Path: 2 1 3 2 \n"
       "path list is not a complete / viable line to make a cicle\n\n",
       {}},
      {"self link",
       {{5, {5}}},
       {5, 5, 5},
       "Testing Path: 5 5 5 5 \nPoint was used more then 1 time\n\n",
       {}},
      {"first duplicate decides",
       {{1, {9}}, {1, {2}}, {2, {3}}, {3, {1}}},
       {1, 2, 3},
       "Testing Path: 1 2 3 1 \n"
       "path list is not a complete / viable line to make a cicle\n\n",
       {}},
      {"reverse link does not count",
       {{1, {2}}, {2, {1, 3}}, {3, {2}}},
       {1, 2, 3},
       "Testing Path: 1 2 3 1 \n"
       "path list is not a complete / viable line to make a cicle\n\n",
       {}},
      {"undeclared at the close",
       {{1, {2}}, {2, {7}}},
       {1, 2, 7},
       "Testing Path: 1 2 7 1 \nThere is no node with id that is found in "
       "path\n\n",
       {}},
  };
  for (const auto& c : cases) {
    StringLog sink;
    EXPECT_EQ(getAllValidLoops(c.nodes, c.path, sink), c.loops) << c.name;
    EXPECT_EQ(sink.text, c.log) << c.name;
  }
}

// Seven elements give 5 + 4 + 3 + 2 + 1 = 15 candidates. Each start finds its loop at length
// three, and starts 3 and 4 find the loops of starts 0 and 1 again, so the result must keep
// duplicates.
TEST(GetAllValidLoops, CountsCandidatesAndRepeatsRotations) {
  const graph::NodeList nodes = {{1, {2}}, {2, {3}}, {3, {1}}};
  const graph::Path path = {1, 2, 3, 1, 2, 3, 1};
  StringLog sink;
  const LoopList loops = getAllValidLoops(nodes, path, sink);
  EXPECT_EQ(sink.entries, (7 - 2) * (7 - 1) / 2);
  EXPECT_EQ(loops, (LoopList{{1, 2, 3, 1},
                             {2, 3, 1, 2},
                             {3, 1, 2, 3},
                             {1, 2, 3, 1},
                             {2, 3, 1, 2}}));
}

// Random small graphs with duplicate ids, undeclared ids and self links: the
// indexed search must log and find exactly what the plain walk does.
TEST(GetAllValidLoops, MatchesThePlainWalkOnRandomGraphs) {
  // The fixed seed repeats the same graphs on every run, so a reported round number can be
  // reproduced.
  std::mt19937_64 random(20261215);
  for (int round = 0; round < 3000; ++round) {
    // Nodes draw from 0 to ids - 1, neighbors and path from 0 to ids. The value `ids` is therefore
    // never declared: with ids = 3 a path may hold 3, which reaches the missing node outcome.
    const std::uint64_t ids = 1 + random() % 7;
    const bool big = round % 5 == 0;  // big identifiers stay exact
    // The complement turns 0 into 18446744073709551615 and keeps distinct values distinct, so the
    // shape of the graph is unchanged.
    const auto id_of = [big](std::uint64_t value) {
      return big ? ~value : value;
    };
    graph::NodeList nodes;
    const std::uint64_t count = random() % 9;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t id = id_of(random() % ids);
      std::vector<std::uint64_t> neighbors(random() % 5);
      for (auto& neighbor : neighbors) neighbor = id_of(random() % (ids + 1));
      nodes.push_back(id, neighbors);
    }
    // Zero to 13 elements; below three, neither search has a candidate and both results stay
    // empty.
    graph::Path path(random() % 14);
    for (auto& id : path) id = id_of(random() % (ids + 1));
    std::string plain_log;
    const LoopList plain = PlainLoopSearch(nodes, path, plain_log);
    StringLog sink;
    const LoopList fast = getAllValidLoops(nodes, path, sink);
    ASSERT_EQ(fast, plain) << "round " << round;
    ASSERT_EQ(sink.text, plain_log) << "round " << round;
  }
}

// A refused entry ends the search there: nothing more is offered, and the
// loops found so far are all it returns.
TEST(GetAllValidLoops, EndsAtTheFirstRefusedEntry) {
  const graph::NodeList nodes = {{1, {2}}, {2, {3}}, {3, {1}}};
  const graph::Path path = {1, 2, 3, 1, 2, 3, 1};
  // This path has 15 candidates, so each capacity is reached and the refusal does happen. At
  // capacity 0 the refused first candidate is itself a good loop, yet it must be missing from both
  // results.
  for (const int capacity : {0, 1, 4}) {
    FailingSink fast_sink(capacity);
    const LoopList fast = getAllValidLoops(nodes, path, fast_sink);
    EXPECT_EQ(fast_sink.offered, capacity + 1) << capacity;
    FailingSink plain_sink(capacity);
    const LoopList plain = PlainLoopSearch(nodes, path, plain_sink);
    EXPECT_EQ(plain_sink.offered, capacity + 1) << capacity;
    EXPECT_EQ(fast, plain) << capacity;
  }
  // The entry for 1 2 3 1 is taken and the next one refused, which leaves exactly one loop.
  FailingSink after_first(1);
  EXPECT_EQ(getAllValidLoops(nodes, path, after_first),
            (LoopList{{1, 2, 3, 1}}));
}

// The largest 64-bit value must print unsigned and in full, and an empty list still gets its
// heading.
TEST(Report, LineForms) {
  const graph::Path loop = {18446744073709551615ULL, 0,
                            18446744073709551615ULL};
  EXPECT_EQ(
      generate_text_to_output(loop, true),
      " \xE2\x80\xA2 Loop (18446744073709551615, 0, 18446744073709551615) "
      "is a cycle\n");
  EXPECT_EQ(
      generate_text_to_output(loop, false),
      " \xE2\x80\xA2 Loop (18446744073709551615, 0, 18446744073709551615) "
      "is not a cycle\n");
  EXPECT_EQ(generate_full_list_to_output({}), "List of loops:\n");
}

// The candidate 1 2 does not end with its first identifier, so it is rejected before the walk and
// no message is logged, although both links exist.
TEST(CheckIfLoopIsCorrect, OpenCandidateFailsSilently) {
  std::string log;
  EXPECT_FALSE(
      checkIfLoopIsCorrect({{1, {2}}, {2, {1}}}, graph::Path{1, 2}, log));
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace loops
