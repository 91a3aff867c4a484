object DemoForm: TDemoForm
  Left = 0
  Top = 0
  BorderIcons = []
  BorderStyle = bsNone
  Caption = 'Demo'
  ClientHeight = 163
  ClientWidth = 286
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  FormStyle = fsStayOnTop
  KeyPreview = True
  OldCreateOrder = True
  Position = poScreenCenter
  OnClose = FormClose
  OnCreate = FormCreate
  OnKeyDown = FormKeyDown
  OnShow = FormShow
  PixelsPerInch = 96
  TextHeight = 13
  object ImageFace: TImage
    Left = 0
    Top = 0
    Width = 286
    Height = 163
    Picture.FileName = 'face.jpg'
    OnMouseDown = ImageFaceMouseDown
  end
  object LabelTitle: TLabel
    Left = 15
    Top = 5
    Caption = 'First line'#10'Second line'
    Font.Charset = HANGEUL_CHARSET
    Font.Color = 477688
    Font.Height = -17
    Font.Name = '굴림'
    Font.Style = [fsBold, fsUnderline]
    Transparent = True
  end
  object LabelHidden: TLabel
    Left = 15
    Top = 30
    Caption = 'Never shown'
    Visible = False
  end
  object SpeedButtonOk: TSpeedButton
    Left = 113
    Top = 114
    Width = 60
    Height = 21
    Hint = 'OK'
    Flat = True
    Glyph.FileName = 'ok1.bmp'
    OnClick = SpeedButtonOkClick
  end
  object StaticFile: TStaticText
    Left = 186
    Top = 149
    Width = 159
    Height = 17
    AutoSize = False
    BorderStyle = sbsSunken
    Caption = 'Not ' +
      'Opened'
    Color = clCream
  end
  object GroupBoxOptions: TGroupBox
    Left = 8
    Top = 8
    Width = 281
    Height = 193
    Caption = '[ Options ]'
    Font.Name = 'Arial'
    object CheckBoxNoCheck: TCheckBox
      Left = 40
      Top = 24
      Caption = 'NoCheck'
      TabOrder = 0
    end
    object RadioGroupMode: TRadioGroup
      Left = 24
      Top = 76
      Caption = '[ FW -> Drive ]'
      ItemIndex = 0
      Items.Strings = (
        'None'
        'Suffix FW -> Nonsuffix Drive')
    end
  end
  object EditSum: TEdit
    Left = 113
    Top = 29
    ReadOnly = True
    Text = '05'
    MaxLength = 4
  end
  object ListViewDrives: TListView
    Left = 80
    Top = 66
    Width = 356
    Height = 73
    Checkboxes = True
    Columns = <
      item
        Width = 20
      end
      item
        Caption = 'Model Name'
        Width = 177
      end>
    GridLines = True
    ReadOnly = True
    ViewStyle = vsReport
  end
  object ProgressBar1: TProgressBar
    Left = 70
    Top = 302
    Width = 376
    Height = 12
    Smooth = True
  end
  object ButtonOk: TButton
    Left = 300
    Top = 14
    Caption = '&OK'
    Default = True
    ModalResult = 1
  end
  object ImageListOk: TImageList
    Height = 3
    Width = 5
    Files = (
      'ok0.bmp'
      'ok1.bmp')
  end
  object TimerTick: TTimer
    Enabled = False
    Interval = 10
    OnTimer = TimerTickTimer
  end
  object OpenDialog1: TOpenDialog
    Filter = 'DOWNLOAD FILE(*.BIN)|*.BIN'
  end
end
