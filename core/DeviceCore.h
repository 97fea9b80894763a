#pragma once
// Base objects of the device tree: everything in the tree has a type, a
// name, a creation stamp and a GUID text that names it in DevData.xml.
#include <memory>
#include <string>
#include <vector>

#include "compat/datetime.h"

// Object types kept in the file's "DOT" attribute.
constexpr int DOT_LAYER = 1;
constexpr int DOT_DEVICE = 3;

class TDeviceObject {
 public:
  virtual ~TDeviceObject() = default;

  int DOT = 0;
  std::string Name;
  TDateTime DT = 0;
  std::string ID;
};

// An object that owns children; the children go with it.
class TDeviceLayer : public TDeviceObject {
 public:
  TDeviceLayer();

  int Count() const { return static_cast<int>(Items.size()); }

 protected:
  std::vector<std::unique_ptr<TDeviceObject>> Items;
};
