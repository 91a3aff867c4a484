object MainForm: TMainForm
  Left = 0
  Top = 0
  BorderIcons = []
  BorderStyle = bsNone
  Caption = 'Velmorin'
  ClientHeight = 589
  ClientWidth = 516
  Color = clWhite
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  FormStyle = fsStayOnTop
  KeyPreview = True
  OldCreateOrder = True
  Position = poScreenCenter
  Scaled = False
  OnClose = FormClose
  OnCreate = FormCreate
  OnKeyDown = FormKeyDown
  OnMouseDown = FormMouseDown
  OnShow = FormShow
  PixelsPerInch = 96
  TextHeight = 13
  object ImageMain: TImage
    Left = 0
    Top = 0
    Width = 516
    Height = 421
    IncrementalDisplay = True
    Picture.FileName = 'main_face.jpg'
    OnMouseDown = ImageMainMouseDown
    OnMouseMove = ImageMainMouseMove
  end
  object LabelCopyprotect: TLabel
    Left = 104
    Top = 390
    Width = 290
    Height = 13
    Caption = 'Copyright (C) 2012 Velmorin. All rights reserved.'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clSilver
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    Transparent = True
  end
  object SpeedButtonDown: TSpeedButton
    Left = 354
    Top = 265
    Width = 59
    Height = 19
    Hint = 'Download'
    Flat = True
    Glyph.FileName = 'down_kr0.bmp'
    OnClick = SpeedButtonDownClick
    OnMouseMove = SpeedButtonDownMouseMove
  end
  object LabelStatusInfo: TLabel
    Left = 183
    Top = 269
    Width = 170
    Height = 13
    AutoSize = False
    Caption = ''
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clBlack
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    Transparent = True
  end
  object LabelStatus: TLabel
    Left = 72
    Top = 268
    Width = 105
    Height = 13
    Alignment = taRightJustify
    AutoSize = False
    Caption = 'Status :'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = 9915136
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object LabelNewVer: TLabel
    Left = 72
    Top = 246
    Width = 105
    Height = 13
    Alignment = taRightJustify
    AutoSize = False
    Caption = 'New Version :'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = 9915136
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object LabelCurVer: TLabel
    Left = 72
    Top = 224
    Width = 105
    Height = 13
    Alignment = taRightJustify
    AutoSize = False
    Caption = 'Current Version :'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = 9915136
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object LabelTarDrv: TLabel
    Left = 56
    Top = 203
    Width = 121
    Height = 13
    Alignment = taRightJustify
    AutoSize = False
    Caption = 'Target Drive :'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = 9915136
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object LabelTarDrvInfo: TLabel
    Left = 183
    Top = 204
    Width = 240
    Height = 13
    AutoSize = False
    Caption = ''
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clBlack
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    Transparent = True
  end
  object LabelCurVerInfo: TLabel
    Left = 183
    Top = 225
    Width = 104
    Height = 13
    AutoSize = False
    Caption = ''
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clBlack
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    Transparent = True
  end
  object LabelNewVerInfo: TLabel
    Left = 183
    Top = 247
    Width = 104
    Height = 13
    AutoSize = False
    Caption = ''
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clBlack
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    Transparent = True
  end
  object LabelDnFile: TLabel
    Left = 72
    Top = 151
    Width = 105
    Height = 13
    Alignment = taRightJustify
    AutoSize = False
    Caption = 'F/W File :'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWhite
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object SpeedButtonSearch: TSpeedButton
    Left = 354
    Top = 148
    Width = 60
    Height = 19
    Hint = 'Search'
    Flat = True
    Glyph.FileName = 'search_kr0.bmp'
    OnClick = SpeedButtonSearchClick
    OnMouseMove = SpeedButtonSearchMouseMove
  end
  object LabelSelDrv: TLabel
    Left = 139
    Top = 74
    Width = 105
    Height = 13
    Alignment = taRightJustify
    AutoSize = False
    Caption = 'Select Drive :'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWhite
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Layout = tlCenter
    Transparent = True
  end
  object SpeedButtonHelp: TSpeedButton
    Left = 440
    Top = 1
    Width = 26
    Height = 18
    Hint = 'Help'
    Flat = True
    Glyph.FileName = 'help0.bmp'
    OnClick = SpeedButtonHelpClick
    OnMouseMove = SpeedButtonHelpMouseMove
  end
  object SpeedButtonExit: TSpeedButton
    Left = 466
    Top = 1
    Width = 42
    Height = 18
    Hint = 'Exit'
    Flat = True
    Glyph.FileName = 'exit0.bmp'
    OnClick = SpeedButtonExitClick
    OnMouseMove = SpeedButtonExitMouseMove
  end
  object Label2: TLabel
    Left = 139
    Top = 21
    Width = 156
    Height = 13
    Caption = 'Velmorin'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWhite
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object LabelCaution1: TLabel
    Left = 48
    Top = 342
    Width = 427
    Height = 13
    Caption = 
      '* The firmware upgrade process of this company is organized so t' +
      'hat the entire upgrade '
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clNavy
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsUnderline]
    Transparent = True
  end
  object LabelCaution2: TLabel
    Left = 48
    Top = 358
    Width = 291
    Height = 13
    Caption = 'process is completed after the PC is automatically rebooted. '
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clNavy
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsUnderline]
    Transparent = True
  end
  object LabelCaution3: TLabel
    Left = 48
    Top = 374
    Width = 430
    Height = 13
    Caption = 
      'Therefore, do not turn off the PC power supply by force while th' +
      'e upgrade is in progress.'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clNavy
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold, fsUnderline]
    Transparent = True
  end
  object LabelNoChk: TLabel
    Left = 13
    Top = 78
    Width = 51
    Height = 13
    Caption = 'NOCHECK'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clMaroon
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
    Visible = False
  end
  object LabelBootRewrite: TLabel
    Left = 13
    Top = 94
    Width = 30
    Height = 13
    Caption = 'BOOT'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clMaroon
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
    Visible = False
  end
  object LabelForceSuffix: TLabel
    Left = 13
    Top = 110
    Width = 53
    Height = 13
    Caption = 'F_SUFFIX'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clMaroon
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
    Visible = False
  end
  object LabelForceFlash: TLabel
    Left = 13
    Top = 126
    Width = 50
    Height = 13
    Caption = 'F_FLASH'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clMaroon
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
    Visible = False
  end
  object LabelForceNonSuffix: TLabel
    Left = 13
    Top = 142
    Width = 75
    Height = 13
    Caption = 'F_NONSUFFIX'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clMaroon
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
    Visible = False
  end
  object LabelNoReboot: TLabel
    Left = 13
    Top = 61
    Width = 60
    Height = 13
    Caption = 'N_REBOOT'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clMaroon
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
    Visible = False
  end
  object ProgressBar: TProgressBar
    Left = 70
    Top = 302
    Width = 376
    Height = 12
    Min = 0
    Max = 100
    Position = 0
    Smooth = True
    TabOrder = 0
  end
  object StaticTextDnFileInfo: TStaticText
    Left = 186
    Top = 149
    Width = 159
    Height = 17
    AutoSize = False
    BorderStyle = sbsSunken
    Caption = ''
    Color = clCream
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clBlack
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    TabOrder = 1
    Transparent = False
  end
  object ButtonOption: TButton
    Left = 375
    Top = 3
    Width = 57
    Height = 25
    Caption = 'Option'
    TabOrder = 2
    OnClick = ButtonOptionClick
  end
  object Button1: TButton
    Left = 392
    Top = 552
    Width = 75
    Height = 25
    Caption = 'Button1'
    TabOrder = 3
    OnClick = Button1Click
  end
  object ListViewDrvInfo: TListView
    Left = 80
    Top = 66
    Width = 356
    Height = 73
    Checkboxes = True
    Color = clWhite
    Columns = <
      item
        Width = 20
      end
      item
        Caption = 'Model Name'
        Width = 177
      end
      item
        Caption = 'Ver.'
        Width = 34
      end
      item
        Caption = 'Status'
        Width = 121
      end>
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    GridLines = True
    ReadOnly = True
    TabOrder = 4
    ViewStyle = vsReport
  end
  object TimerAutorun: TTimer
    Enabled = False
    Interval = 1000
    OnTimer = TimerAutorunTimer
  end
  object OpenDialog1: TOpenDialog
    Filter = 'DOWNLOAD FILE(*.BIN)|*.BIN'
  end
  object ImageListSearchDownKr: TImageList
    Height = 20
    Width = 61
    Files = (
      'down_kr0.bmp'
      'down_kr1.bmp'
      'search_kr0.bmp'
      'search_kr1.bmp')
  end
  object ImageListDown_en: TImageList
    Height = 20
    Width = 70
    Files = (
      'down_en0.bmp'
      'down_en1.bmp')
  end
  object ImageListSearch_en: TImageList
    Height = 20
    Width = 61
    Files = (
      'search_en0.bmp'
      'search_en1.bmp')
  end
  object ImageListHelp: TImageList
    Height = 19
    Width = 27
    Files = (
      'help0.bmp'
      'help1.bmp')
  end
  object ImageListExit: TImageList
    Height = 19
    Width = 43
    Files = (
      'exit0.bmp'
      'exit1.bmp')
  end
end
