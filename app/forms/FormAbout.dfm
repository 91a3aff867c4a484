object FormAbout: TFormAbout
  Left = 0
  Top = 0
  BorderIcons = []
  BorderStyle = bsNone
  Caption = 'About'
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
  OnShow = FormShow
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
    Top = 193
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
  object Label1: TLabel
    Left = 124
    Top = 44
    Width = 125
    Height = 33
    Caption = 'MOVAREK'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -27
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object LabelVersion: TLabel
    Left = 260
    Top = 53
    Width = 86
    Height = 21
    Caption = 'ver 1.02.p'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -17
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object Label2: TLabel
    Left = 78
    Top = 120
    Width = 290
    Height = 14
    Alignment = taCenter
    AutoSize = False
    Caption = 'Velmorin'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object Label3: TLabel
    Left = 78
    Top = 136
    Width = 290
    Height = 14
    Alignment = taCenter
    AutoSize = False
    Caption = 'Firmware update tool for optical disc drives'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object LabelDate: TLabel
    Left = 78
    Top = 152
    Width = 290
    Height = 14
    Alignment = taCenter
    AutoSize = False
    Caption = '2012.05'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object Label5: TLabel
    Left = 78
    Top = 168
    Width = 290
    Height = 14
    Alignment = taCenter
    AutoSize = False
    Caption = 'Copyright (C) 2012 Velmorin. All rights reserved.'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object Image2: TImage
    Left = 207
    Top = 81
    Width = 33
    Height = 33
    Picture.FileName = 'about_icon.bmp'
    Transparent = True
  end
  object Label7: TLabel
    Left = 15
    Top = 5
    Width = 50
    Height = 21
    Caption = 'About'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clHotLight
    Font.Height = -17
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object LabelForEngineer: TLabel
    Left = 357
    Top = 57
    Width = 41
    Height = 14
    Caption = 'for QV'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Arial'
    Font.Style = [fsBold, fsItalic]
    Transparent = True
    Visible = False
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
end
