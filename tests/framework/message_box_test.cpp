#include <velora/framework/message_box.h>

#include <gtest/gtest.h>

namespace velora {
namespace {

class TAnswering : public IMessageBoxPresenter {
 public:
  TMsgResult Answer = kIdNo;
  int Shown = 0;
  TMsgResult Show(const TMessageBoxCall& pCall) override {
    ++Shown;
    EXPECT_EQ(pCall.Caption, "Proceso");
    return Answer;
  }
};

TEST(MessageBoxes, RecordsBoxesWithoutPresenter) {
  TMessageBoxes boxes;
  EXPECT_EQ(boxes.Show("Línea 1\rLínea 2", "Proceso de Integracion"), kIdOk);
  EXPECT_EQ(boxes.Show("¿Seguir?", "Proceso", kMbYesNo), kIdYes);
  const auto recorded = boxes.Recorded();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].Text, "Línea 1\rLínea 2");
  EXPECT_EQ(recorded[0].Caption, "Proceso de Integracion");
  EXPECT_EQ(recorded[0].Buttons, kMbOk);
  EXPECT_EQ(recorded[1].Result, kIdYes);
  boxes.ClearRecorded();
  EXPECT_TRUE(boxes.Recorded().empty());
}

TEST(MessageBoxes, PresenterShowsAndAnswers) {
  TMessageBoxes boxes;
  TAnswering presenter;
  boxes.SetPresenter(&presenter);
  EXPECT_EQ(boxes.Show("¿Seguir?", "Proceso", kMbYesNo), kIdNo);
  EXPECT_EQ(presenter.Shown, 1);
  EXPECT_TRUE(boxes.Recorded().empty());
  boxes.SetPresenter(nullptr);
  boxes.Show("x", "Proceso");
  EXPECT_EQ(boxes.Recorded().size(), 1u);
}

TEST(MessageBoxes, OneServicePerProcess) { EXPECT_EQ(&MessageBoxes(), &MessageBoxes()); }

}  // namespace
}  // namespace velora
