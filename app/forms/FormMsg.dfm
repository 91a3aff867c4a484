object FormMsg: TFormMsg
  Left = 0
  Top = 0
  BorderIcons = []
  BorderStyle = bsNone
  Caption = 'Message'
  ClientHeight = 260
  ClientWidth = 287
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
  object ImageMsg: TImage
    Left = 0
    Top = 0
    Width = 286
    Height = 163
    OnMouseDown = ImageMsgMouseDown
    OnMouseMove = ImageMsgMouseMove
  end
  object Label7: TLabel
    Left = 15
    Top = 5
    Width = 67
    Height = 21
    Caption = 'Message'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clHotLight
    Font.Height = -17
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    Transparent = True
  end
  object SpeedButtonOk: TSpeedButton
    Left = 113
    Top = 114
    Width = 60
    Height = 21
    Hint = 'OK'
    Flat = True
    Glyph.FileName = 'ok_kr0.bmp'
    Transparent = False
    OnClick = SpeedButtonOkClick
  end
  object Label1: TLabel
    Left = 36
    Top = 48
    Width = 215
    Height = 57
    Alignment = taLeftJustify
    AutoSize = False
    Caption = ''
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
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
end
