// SPDX-License-Identifier: GPL-3.0-or-later
// A build of the board without an HTTP library (a static one: Debian's
// cpp-httplib is a shared library only) has no panel to serve.
#include "panel.h"

namespace boardsim {

struct Panel::Serving {};

Panel::Panel(uint16_t, Takes takes, const Rates&, uint64_t clock_origin_ns)
    : takes_(takes), clock_origin_ns_(clock_origin_ns)
{
    throw PanelError("this build of the simulated board has no panel (it is linked statically, and the "
                     "HTTP library is a shared one)");
}

Panel::~Panel() = default;

}  // namespace boardsim
