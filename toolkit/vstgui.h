// Everything an editor built on the toolkit uses, in one include.
// Threads: each header says; the toolkit runs on the [ui] thread, the thread that opened the editor.
#pragma once

#include "toolkit/aeffguieditor.h"
#include "toolkit/canimknob.h"
#include "toolkit/cbaseobject.h"
#include "toolkit/cbitmap.h"
#include "toolkit/cbuttonstate.h"
#include "toolkit/ccolor.h"
#include "toolkit/ccontrol.h"
#include "toolkit/ccontrollistener.h"
#include "toolkit/cdrawcontext.h"
#include "toolkit/cframe.h"
#include "toolkit/cgeometry.h"
#include "toolkit/conoffbutton.h"
#include "toolkit/csplashscreen.h"
#include "toolkit/ctextlabel.h"
#include "toolkit/cview.h"
#include "toolkit/cvstguitimer.h"
#include "toolkit/vstguieditorinterface.h"
