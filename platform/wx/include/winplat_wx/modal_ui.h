// The wxWidgets user interface behind the modal-question seam. A GUI program installs one at
// start: static winplat::WxModalUi ui; winplat::SetModalUi(&ui);
#pragma once

#include <string>

#include "winplat/msgbox.h"

namespace winplat {

// Message boxes as wxGenericMessageDialog: the buttons, icon and default button of the MB_
// flags; the answer is the button's IDxxx. The box is placed over the active window.
class WxModalUi : public ModalUi {
 public:
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
};

}  // namespace winplat
