#include "core/label_dictionary.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(LabelDictionaryTest, IdsFollowFirstAppearanceAndAreCaseSensitive) {
    LabelDictionary labels;
    EXPECT_EQ(labels.add("B-NP"), 0);
    EXPECT_EQ(labels.add(""), 1);  // the empty label is a label like any other
    EXPECT_EQ(labels.lookup("b-np"), -1);
    EXPECT_EQ(labels.add("b-np"), 2);
    EXPECT_EQ(labels.lookup("B-NP"), 0);
    EXPECT_EQ(labels.lookup(""), 1);
    EXPECT_EQ(labels.count(), 3);
    EXPECT_EQ(labels.labelOf(2), "b-np");
    EXPECT_EQ(labels.labelOf(-1), "");
    EXPECT_EQ(labels.labelOf(3), "");
}

TEST(LabelDictionaryTest, SetLabelGrowsTheTableWithEmptyLabels) {
    LabelDictionary labels;
    labels.setLabel(5, "X");
    EXPECT_EQ(labels.count(), 6);
    for (int id = 0; id < 5; ++id) EXPECT_EQ(labels.labelOf(id), "") << id;
    EXPECT_EQ(labels.lookup("X"), 5);
    EXPECT_EQ(labels.add("Y"), 6);

    // Overwriting a slot keeps the old label's id entry; the new label wins its slot.
    labels.setLabel(5, "Z");
    EXPECT_EQ(labels.labelOf(5), "Z");
    EXPECT_EQ(labels.lookup("Z"), 5);
    EXPECT_EQ(labels.lookup("X"), 5);
}

}  // namespace
}  // namespace mirel
