#pragma once
// Views for the frame, view and MDI tests: one that paints a colour and
// keeps what happened to it (its initial update, activations and the
// commands it took), and a frame that takes commands of its own.

#include <vector>

#include "platform/ui/DC.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/View.h"

constexpr UINT kViewCommand = 7701;   // handled by the view
constexpr UINT kFrameCommand = 7702;  // handled by the frame
constexpr UINT kBothCommand = 7703;   // handled by both; the view comes first

class ColourView : public CView {
 public:
  static int alive;
  ColourView() { ++alive; }
  ~ColourView() override { --alive; }
  COLORREF colour = RGB(0x20, 0x80, 0x40);
  int initialUpdates = 0;
  int draws = 0;
  std::vector<BOOL> activations;
  std::vector<UINT> commands;

  void OnInitialUpdate() override {
    ++initialUpdates;
    CView::OnInitialUpdate();
  }
  void OnDraw(CDC* dc) override {
    ++draws;
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, colour);
  }
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override {
    activations.push_back(activate);
    CView::OnActivateView(activate, activated, deactivated);
  }
  void OnCommandRange(UINT id) { commands.push_back(id); }
  void OnUpdate(CCmdUI* ui) { ui->SetCheck(1); }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<ColourView>(CView::GetMessageMap())
                                      .CommandRange(kViewCommand, kViewCommand, &ColourView::OnCommandRange)
                                      .CommandRange(kBothCommand, kBothCommand, &ColourView::OnCommandRange)
                                      .UpdateUI(kViewCommand, &ColourView::OnUpdate);
    return &map;
  }
};
inline int ColourView::alive = 0;

// Adds the frame's own commands to any frame class.
template <class Base>
class CommandFrame : public Base {
 public:
  std::vector<UINT> commands;
  void OnCommandRange(UINT id) { commands.push_back(id); }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<CommandFrame>(Base::GetMessageMap())
                                      .CommandRange(kFrameCommand, kFrameCommand, &CommandFrame::OnCommandRange)
                                      .CommandRange(kBothCommand, kBothCommand, &CommandFrame::OnCommandRange);
    return &map;
  }
};
