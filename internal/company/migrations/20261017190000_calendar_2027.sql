-- why: 2027 by the government's decree: Saturday 20 February works and its day off goes to
-- 22 February, 2 January moves to 5 November and 3 January to 31 December; the holidays on a
-- weekend (3 May, 10 May, 14 June) move to their Mondays. The year has 247 working days.
insert into company.calendars (year) values (2027);
insert into company.calendar_days (day, year, working)
select d::date, 2027, false
  from unnest(array['2027-01-01', '2027-01-04', '2027-01-05', '2027-01-06', '2027-01-07', '2027-01-08',
                    '2027-02-22', '2027-02-23', '2027-03-08', '2027-05-03', '2027-05-10', '2027-06-14',
                    '2027-11-04', '2027-11-05', '2027-12-31']) as d
union all
select date '2027-02-20', 2027, true;
