object FormEngOption: TFormEngOption
  Left = 0
  Top = 0
  BorderStyle = bsSizeable
  Caption = 'Option for engineer'
  ClientHeight = 344
  ClientWidth = 389
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Scaled = False
  OnShow = FormShow
  PixelsPerInch = 96
  TextHeight = 13
  object OKBtn: TButton
    Left = 300
    Top = 14
    Width = 75
    Height = 25
    Caption = '&OK'
    Default = True
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    ModalResult = 1
    TabOrder = 0
    OnClick = OKBtnClick
  end
  object CancelBtn: TButton
    Left = 300
    Top = 44
    Width = 75
    Height = 25
    Cancel = True
    Caption = '&Cancel'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    ModalResult = 2
    TabOrder = 1
    OnClick = CancelBtnClick
  end
  object GroupBox1: TGroupBox
    Left = 8
    Top = 8
    Width = 281
    Height = 193
    Caption = '[ Options ]  '
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    TabOrder = 2
    object ChkNoCheck: TCheckBox
      Left = 40
      Top = 24
      Width = 97
      Height = 17
      Caption = 'NoCheck'
      TabOrder = 0
    end
    object CheckBoxBootRewrite: TCheckBox
      Left = 40
      Top = 45
      Width = 153
      Height = 17
      Caption = 'Rewrite Boot Area'
      TabOrder = 1
    end
    object RadioGroupFwDrvOption: TRadioGroup
      Left = 24
      Top = 76
      Width = 233
      Height = 93
      Caption = '[ FW ->  Drive ]'
      ItemIndex = 0
      Items.Strings = (
        'None'
        'Suffix FW -> Nonsuffix Drive'
        'Nonsuffix FW -> Suffix Drive')
      TabOrder = 2
    end
  end
  object BtnApply: TButton
    Left = 301
    Top = 110
    Width = 75
    Height = 25
    Caption = '&Apply'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    TabOrder = 3
    OnClick = BtnApplyClick
  end
  object GroupBox2: TGroupBox
    Left = 9
    Top = 208
    Width = 367
    Height = 113
    Caption = '[ Check-sum Information ]'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    TabOrder = 4
    object Label1: TLabel
      Left = 24
      Top = 33
      Width = 82
      Height = 13
      Caption = 'Program Area    :'
    end
    object Label2: TLabel
      Left = 24
      Top = 56
      Width = 82
      Height = 13
      Caption = 'Boot Area         : '
    end
    object Label3: TLabel
      Left = 24
      Top = 77
      Width = 81
      Height = 13
      Caption = 'Param Area      : '
    end
    object EditProgram: TEdit
      Left = 113
      Top = 29
      Width = 126
      Height = 21
      Color = clInactiveCaptionText
      ReadOnly = True
      TabOrder = 0
      Text = ''
    end
    object BtnRefresh: TButton
      Left = 261
      Top = 67
      Width = 76
      Height = 25
      Caption = 'Refresh'
      TabOrder = 1
      OnClick = BtnRefreshClick
    end
    object EditBoot: TEdit
      Left = 113
      Top = 52
      Width = 126
      Height = 21
      Color = clInactiveCaptionText
      ReadOnly = True
      TabOrder = 2
      Text = ''
    end
    object EditParam: TEdit
      Left = 113
      Top = 73
      Width = 126
      Height = 21
      Color = clInactiveCaptionText
      ReadOnly = True
      TabOrder = 3
      Text = ''
    end
  end
end
