/*
 * Checks when a property tree node is read-only, which types read and write the string the node is
 * linked to, and how change marks are cleared through a tree. The read-only tests hand the node a
 * handler that sets the flag and counts its calls, so they show both the verdict and whether the
 * node asked at all.
 */
#include "config/c_PropertyTreeNode.h"

#include <gtest/gtest.h>

namespace {

// A handler that answers `answer` and counts its calls.
TOnGetReadOnlyEvent Answer(bool answer, int& calls, std::string* seen = nullptr) {
    // The counter and the seen path belong to the caller and must outlive the node that keeps this
    // handler.
    return [answer, &calls, seen](TPropertyTreeNode*, const std::string& path, bool& readOnly) {
        ++calls;
        if (seen) *seen = path;
        readOnly = answer;
    };
}

}  // namespace

TEST(PropertyTreeNode, NodeWithoutLinkIsReadOnlyAndNeverAsks) {
    int calls = 0;
    TPropertyTreeNode node(5, nullptr, vtDirectory, false, false, Answer(false, calls));
    EXPECT_TRUE(node.IsReadOnly());
    EXPECT_FALSE(node.IsLinked());
    EXPECT_EQ(calls, 0);
}

TEST(PropertyTreeNode, OnlyDirectoryNodesReadAndWriteTheirText) {
    std::string text = "/data/";
    TPropertyTreeNode stringNode(1, &text, vtString, false, false);
    EXPECT_EQ(stringNode.Value(), "");
    // On a vtString node the assignment is dropped without an error; the linked text keeps its old
    // value.
    stringNode.SetValue("/other/");
    EXPECT_EQ(text, "/data/");

    TPropertyTreeNode dirNode(2, &text, vtDirectory, false, false);
    EXPECT_EQ(dirNode.Value(), "/data/");
    dirNode.SetValue("/other/");
    EXPECT_EQ(text, "/other/");
}

TEST(PropertyTreeNode, HandlerCanAddReadOnlyButNeverRemoveIt) {
    struct Case {
        TValueType Type;
        bool Fixed;
        bool Answer;
        bool Expected;
        int Calls;
    };
    // Directory, string and pick string nodes ask the handler; number and memo nodes do not, so
    // the fifth row stays writable although the handler would answer true. In the second row the
    // handler is asked and says false, yet the fixed flag wins.
    const Case cases[] = {
        {vtDirectory, false, true, true, 1},  {vtDirectory, true, false, true, 1},
        {vtString, false, false, false, 1},   {vtPickString, false, true, true, 1},
        {vtNumber, false, true, false, 0},    {vtMemo, true, false, true, 0},
    };
    for (const Case& c : cases) {
        std::string text = "/mnt/x/";
        int calls = 0;
        std::string seen;
        TPropertyTreeNode node(1, &text, c.Type, false, c.Fixed, Answer(c.Answer, calls, &seen));
        EXPECT_EQ(node.IsReadOnly(), c.Expected) << c.Type;
        EXPECT_EQ(calls, c.Calls) << c.Type;
        if (calls) {
            EXPECT_EQ(seen, "/mnt/x/");
        }
    }
}

TEST(PropertyTreeNode, ChangeMarksClearBelowTheRootOnly) {
    std::string a, b;
    TPropertyTreeNode root(-1, nullptr, vtNone, true, false);
    root.IsRoot = true;
    TPropertyTreeNode* group = root.Add(10, nullptr, vtNone, true, false);
    TPropertyTreeNode* leaf = group->Add(11, &a, vtDirectory, false, false);
    TPropertyTreeNode* other = root.Add(12, &b, vtString, false, false);
    root.Changed = group->Changed = leaf->Changed = other->Changed = true;
    // Starting at the root, the walk passes over the root's own mark and reaches the leaf two
    // levels down.
    root.ClearChangedMarks();
    EXPECT_TRUE(root.Changed);
    EXPECT_FALSE(group->Changed);
    EXPECT_FALSE(leaf->Changed);
    EXPECT_FALSE(other->Changed);
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(root.Items(0)->Items(0)->ID(), 11);
    root.Clear();
    EXPECT_EQ(root.Count(), 0);
}
