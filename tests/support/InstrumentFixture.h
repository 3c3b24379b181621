#pragma once
// One instrument of kind K on a parent widget of its own, made as "+ ..."
// makes it (ElemCreate) and deleted as the program deletes it.

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "instruments/MXElement.h"
#include "support/GuiApp.h"

template <class K>
class InstrumentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    parent = std::make_unique<QWidget>();
    parent->resize(600, 400);
    TMXElement::ElementParent = parent.get();
    element = K::ElemCreate();
  }
  void TearDown() override {
    DestroyElement(element);
    TMXElement::ElementParent = nullptr;
  }

  std::unique_ptr<QWidget> parent;
  K* element = nullptr;
};
