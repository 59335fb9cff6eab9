#include "engine/parameter_core.h"

#include "engine/host_text.h"
#include "engine/vastrel_engine.h"

namespace vastrel {

void ParameterCore::set(int index, float value, float hostSampleRate) const {
  switch (index) {
    case kParamOnOff:
      engine.setOn(isOn(value));
      break;
    case kParamSize:
      engine.setSize(value, hostSampleRate);
      break;
    case kParamDryWet:
      engine.setDryWet(value);
      break;
    default:
      break;
  }
}

float ParameterCore::get(int index) const {
  switch (index) {
    case kParamOnOff:
      return onOffValue(engine.getOn());
    case kParamSize:
      return engine.getSize();
    case kParamDryWet:
      return engine.getDryWet();
    default:
      return 0.0f;  // what a VST base answers for any parameter
  }
}

bool ParameterCore::display(int index, char* text, std::size_t capacity) const {
  switch (index) {
    case kParamOnOff:
      copyText(text, engine.getOn() ? "on" : "off", capacity);
      return true;
    case kParamSize:
    case kParamDryWet:
      formatPercent(text, get(index), capacity);
      return true;
    default:
      return false;  // the caller's buffer keeps its contents
  }
}

}  // namespace vastrel
