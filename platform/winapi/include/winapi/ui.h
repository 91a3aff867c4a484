// Message boxes and the window services that the forms use.
#pragma once
