/*
 * Exercises a gate that hands out rising tickets per key and remembers, per key and stage, the
 * newest ticket whose answer was accepted. An answer older than that is refused, an equal one
 * passes. Clearing forgets both records, yet later tickets start above the highest one issued, so
 * numbers from before and after a clear do not collide.
 */
#include "app/domain/stage_gate/ordered_stage_gate.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

constexpr PipelineStage kStages[] = {PipelineStage::transcribe, PipelineStage::translate, PipelineStage::selfcheck,
                                     PipelineStage::render};

TEST(OrderedStageGate, TicketsCountPerKey) {
    OrderedStageGate gate;
    EXPECT_EQ(gate.issue("a"), 1);
    EXPECT_EQ(gate.issue("a"), 2);
    EXPECT_EQ(gate.issue("b"), 1);
    EXPECT_EQ(gate.issued("a"), 2);
    EXPECT_EQ(gate.issued("c"), 0);
}

TEST(OrderedStageGate, OlderAnswerIsRefusedEqualIsAccepted) {
    OrderedStageGate gate;
    EXPECT_TRUE(gate.markDone("a", PipelineStage::translate, 5));
    EXPECT_FALSE(gate.markDone("a", PipelineStage::translate, 4));
    EXPECT_EQ(gate.latest("a", PipelineStage::translate), 5);
    EXPECT_TRUE(gate.markDone("a", PipelineStage::translate, 5));
    EXPECT_TRUE(gate.markDone("a", PipelineStage::translate, 9));
    EXPECT_EQ(gate.latest("a", PipelineStage::translate), 9);
    // Stages and keys are independent.
    EXPECT_EQ(gate.latest("a", PipelineStage::transcribe), 0);
    EXPECT_EQ(gate.latest("b", PipelineStage::translate), 0);
    EXPECT_TRUE(gate.markDone("a", PipelineStage::transcribe, 1));
}

TEST(OrderedStageGate, ClearKeepsTheFloorAboveEveryIssuedTicket) {
    OrderedStageGate gate;
    gate.issue("a");
    gate.issue("a");
    for (int i = 0; i < 5; ++i) gate.issue("b");
    // 7 is above the tickets issued so far, and the 6 handed out below shows that accepted answers
    // do not raise the floor.
    for (auto s : kStages) gate.markDone("a", s, 7);
    gate.clear();
    EXPECT_EQ(gate.issued("b"), 0);
    for (auto s : kStages) EXPECT_EQ(gate.latest("a", s), 0) << textForm(s).toStdString();
    EXPECT_TRUE(gate.markDone("a", PipelineStage::render, 1));  // stage maps still work after a clear
    // "b" had reached 5, so after the clear the first ticket of any key is 6, even for "a", which
    // had stopped at 2.
    EXPECT_EQ(gate.issue("c"), 6);
    EXPECT_EQ(gate.issue("a"), 6);
    gate.clear();
    gate.clear();  // nothing issued since: the floor stays
    EXPECT_EQ(gate.issue("d"), 7);
}

TEST(OrderedStageGate, StageTextForm) {
    EXPECT_EQ(textForm(PipelineStage::selfcheck), "PipelineStage.selfcheck");
}

}  // namespace
}  // namespace lintra
