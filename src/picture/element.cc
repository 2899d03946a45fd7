#include "picture/element.h"

namespace picture {

const Mask& NodeDisc() {
  static const Mask disc = DiscMask(kDiscRadius);
  return disc;
}

}  // namespace picture
