object FormCaution: TFormCaution
  Left = 0
  Top = 0
  BorderIcons = []
  BorderStyle = bsNone
  Caption = 'Caution'
  ClientHeight = 355
  ClientWidth = 456
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  FormStyle = fsStayOnTop
  OldCreateOrder = False
  Position = poMainFormCenter
  Scaled = False
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object ImageAbout: TImage
    Left = 0
    Top = 0
    Width = 456
    Height = 243
    OnMouseDown = ImageAboutMouseDown
    OnMouseMove = ImageAboutMouseMove
  end
  object SpeedButtonOk: TSpeedButton
    Left = 193
    Top = 194
    Width = 60
    Height = 21
    Hint = 'OK'
    Flat = True
    Glyph.FileName = 'ok_kr0.bmp'
    OnClick = SpeedButtonOkClick
    OnMouseMove = SpeedButtonOkMouseMove
  end
  object SpeedButtonCancel: TSpeedButton
    Left = 406
    Top = 1
    Width = 43
    Height = 19
    Hint = 'Close'
    Flat = True
    Glyph.FileName = 'close0.bmp'
    OnClick = SpeedButtonCancelClick
    OnMouseMove = SpeedButtonCancelMouseMove
  end
  object Label7: TLabel
    Left = 15
    Top = 5
    Width = 64
    Height = 21
    Caption = 'Caution'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clHotLight
    Font.Height = -17
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object LabelCaution1: TLabel
    Left = 33
    Top = 42
    Width = 394
    Height = 43
    AutoSize = False
    Caption = 'LabelCaution1'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clBlack
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    Transparent = True
    WordWrap = False
  end
  object LabelCaution2: TLabel
    Left = 33
    Top = 85
    Width = 394
    Height = 43
    AutoSize = False
    Caption = 'LabelCaution2'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = 477688
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
    WordWrap = False
  end
  object LabelCaution3: TLabel
    Left = 33
    Top = 128
    Width = 410
    Height = 21
    AutoSize = False
    Caption = 'LabelCaution3'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = 477688
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
    WordWrap = False
  end
  object LabelCaution5: TLabel
    Left = 33
    Top = 156
    Width = 410
    Height = 21
    AutoSize = False
    Caption = 'LabelCaution5'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = 477688
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
    WordWrap = False
  end
  object LabelCaution4: TLabel
    Left = 33
    Top = 142
    Width = 410
    Height = 39
    AutoSize = False
    Caption = 'LabelCaution4'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = 477688
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
    WordWrap = False
  end
  object LabelCaution6: TLabel
    Left = 33
    Top = 178
    Width = 408
    Height = 19
    AutoSize = False
    Caption = 'LabelCaution6'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clBlack
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    Transparent = True
    WordWrap = False
  end
  object ImageListOk: TImageList
    Height = 22
    Width = 61
    Files = (
      'ok_kr0.bmp'
      'ok_kr1.bmp'
      'ok_en0.bmp'
      'ok_en1.bmp')
  end
  object ImageListCancel: TImageList
    Height = 20
    Width = 44
    Files = (
      'close0.bmp'
      'close1.bmp')
  end
  object TimerBlink: TTimer
    Enabled = False
    Interval = 700
    OnTimer = TimerBlinkTimer
  end
end
