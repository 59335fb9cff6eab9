// The UI binary's front door: lv2ui_descriptor and the C callbacks behind it. Every callback
// checks the handle first and then calls one member of VastrelLv2Ui.
#include <lv2/ui/ui.h>

#include <cstring>
#include <memory>
#include <new>

#include "identity/identity.h"
#include "lv2/vastrel_lv2_ui.h"
#include "resources/embedded.h"
#include "toolkit/platform/platform.h"

namespace {

using vastrel::lv2::UiHost;
using vastrel::lv2::VastrelLv2Ui;

VastrelLv2Ui* uiOf(LV2UI_Handle handle) { return static_cast<VastrelLv2Ui*>(handle); }

/// The data of the host's feature named `uri`, and whether it was there at all.
bool findFeature(const LV2_Feature* const* features, const char* uri, void** data) {
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0) {
      *data = (*f)->data;
      return true;
    }
  }
  return false;
}

/// [ui] Opens the editor inside the host's window; without a parent window or for another
/// plug-in there is no UI.
LV2UI_Handle instantiate(const LV2UI_Descriptor* /*descriptor*/, const char* pluginUri, const char* /*bundlePath*/,
                         LV2UI_Write_Function writeFunction, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
  if (!pluginUri || std::strcmp(pluginUri, vastrel::kPluginUri) != 0 || !widget) return nullptr;
  void* parent = nullptr;
  if (!findFeature(features, LV2_UI__parent, &parent) || !parent) return nullptr;
  void* touch = nullptr;
  findFeature(features, LV2_UI__touch, &touch);
  void* resize = nullptr;
  findFeature(features, LV2_UI__resize, &resize);

  // The editor's pictures are compiled into this binary.
  vastrel::toolkit::platform::setResourceLookup(&vastrel::findEmbeddedPicture);
  std::unique_ptr<VastrelLv2Ui> ui;
  try {
    ui = std::make_unique<VastrelLv2Ui>(UiHost{writeFunction, controller, static_cast<const LV2UI_Touch*>(touch)});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!ui->open(parent) || !ui->widget()) return nullptr;
  *widget = ui->widget();
  // The window has one size; a host that can be told so is.
  if (auto* hostResize = static_cast<const LV2UI_Resize*>(resize); hostResize && hostResize->ui_resize)
    hostResize->ui_resize(hostResize->handle, ui->width(), ui->height());
  return ui.release();
}

/// [ui]
void cleanup(LV2UI_Handle handle) { delete uiOf(handle); }

/// [ui]
void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer) {
  if (VastrelLv2Ui* ui = uiOf(handle)) ui->portEvent(port, bufferSize, format, buffer);
}

/// [ui]
int idle(LV2UI_Handle handle) {
  VastrelLv2Ui* ui = uiOf(handle);
  return ui ? ui->idle() : 1;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};

/// [any] The idle interface is how the host lends us its loop: the X11 backend has no other.
const void* extensionData(const char* uri) {
  return uri && std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdleInterface : nullptr;
}

const LV2UI_Descriptor kDescriptor = {vastrel::kEditorUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

/// [any]
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
