// The component library, as application code includes it.
#pragma once

#include <windows.h>

#include "vcl/Backend.h"
#include "vcl/Buttons.h"
#include "vcl/Classes.h"
#include "vcl/ComCtrls.h"
#include "vcl/Controls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/ImgList.h"
#include "vcl/StdCtrls.h"
#include "vcl/SysUtils.h"
#include "vcl/System.h"

using namespace vcl;
